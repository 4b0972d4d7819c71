/*
 * Takes device paths queued by the GUI thread and handles them one after another on the worker's
 * thread. Each gets a temporary folder, a script run that copies the file there, a decoding at
 * preview size and a removal of the folder. A path that yields no picture sends no signal.
 */
#include "devices/wpd_thumbnail_worker.h"

#include "devices/device_scripts.h"
#include "devices/thumbnail_worker.h"

#include "common/file_ops.h"
#include "common/log.h"
#include "platform/text_error.h"

#include <QFileInfo>
#include <QImageReader>

#include <exception>

WPDThumbnailWorker::WPDThumbnailWorker()
    : PathRequestWorker(QStringLiteral("WPDThumbnailWorker"))
{
}

WPDThumbnailWorker::~WPDThumbnailWorker()
{
    // Stopped here rather than left to the base destructor, which runs when this class's part of
    // the object, run and make_thumbnail included, is already gone.
    stop();
}

void WPDThumbnailWorker::request_thumbnail(const QString& wpd_path)
{
    if (_processed.contains(wpd_path))
        return;
    request_once(wpd_path);
    dlog::debug(QStringLiteral("WPDThumbnailWorker: Queued ") + wpd_path);
}

void WPDThumbnailWorker::run()
{
    while (running.load()) {
        const std::optional<QString> path = next_request();
        // Coming back without a path is no reason to end: the loop condition decides that, and it
        // is tested again at once.
        if (!path)
            continue;
        dlog::debug(QStringLiteral("WPDThumbnailWorker: Processing ") + *path);
        make_thumbnail(*path);
    }
}

void WPDThumbnailWorker::make_thumbnail(const QString& wpd_path)
{
    using namespace device_scripts;
    // Declared outside the try so that the removal at the end also runs after a failure; it stays
    // empty when no folder was made.
    QString temp_dir;
    try {
        try {
            temp_dir = fsops::make_temporary_folder(QStringLiteral("wpd-thumb-"));
        } catch (const fsops::Error& error) {
            // Thrown on with the failed step named, so the handler below logs this like any other
            // failure of the path.
            throw ScriptError(QStringLiteral("Cannot create a temporary folder: ") + error.message());
        }

        QString rest = wpd_path;
        rest.remove(QStringLiteral("wpd://"));
        QStringList parts = rest.split(QLatin1Char('/'));
        const QString file_name = parts.takeLast();
        const QString folder = parts.join(QLatin1Char('\\'));

        // Stopping the worker ends a script under way: a closing tab has no
        // use for its thumbnail.
        const std::optional<Answer> answer =
            run_device_script(thumbnail_script(ps_safe(folder), ps_safe(file_name), ps_safe(temp_dir)),
                              [this] { return !running.load(); });
        if (answer) {
            const QString output = answer->out.trimmed();
            const QString copied = output.startsWith(QStringLiteral("RESULT:")) ? result_path(output) : QString();
            // The script's word is not enough: the copy has to exist before it is opened.
            if (!copied.isEmpty() && QFileInfo::exists(copied)) {
                // The reader lives in this inner block, so it has let go of the file before the
                // folder is removed.
                QImageReader reader(copied);
                if (reader.canRead()) {
                    // The picture keeps its proportions, as the local
                    // thumbnails do: it fits the preview square.
                    const QImage image = ThumbnailWorker::read_preview(reader);
                    // A readable header does not promise a whole picture; a damaged file can still
                    // decode to a null image.
                    if (!image.isNull())
                        Q_EMIT thumbnail_loaded(wpd_path, image);
                }
            }
        }
    } catch (const std::exception& error) {
        dlog::warning(QStringLiteral("Failed to generate WPD thumbnail for ") + wpd_path + QStringLiteral(": ")
                      + TextError::message_of(error));
    }
    // Reached after success, failure and a stopped script alike.
    if (temp_dir.isEmpty())
        return;
    try {
        fsops::remove_tree(temp_dir);
    } catch (const fsops::Error&) {
        // A temporary folder left behind harms nothing.
    }
}
