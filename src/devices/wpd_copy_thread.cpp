/*
 * Carries out one copy: it makes a temporary folder, runs the copy script with that folder as an
 * argument, and reads the script's output line by line, by prefix. The folder survives when
 * `copy_finished` is sent; the other ways out after its creation pass through `cleanup`.
 * `_temp_dir` is written by the run without a lock, so other threads should use it only once the
 * run has reported or ended.
 */
#include "devices/wpd_copy_thread.h"

#include "devices/device_scripts.h"

#include "common/file_ops.h"
#include "common/log.h"
#include "platform/text_error.h"

#include <QFileInfo>

#include <exception>

WPDCopyThread::WPDCopyThread(const QString& wpd_path_, const QString& filename_)
    : QThread(nullptr)
    , wpd_path(wpd_path_)
    , filename(filename_)
{
}

WPDCopyThread::~WPDCopyThread()
{
    // The request comes first, so that the wait does not last for the whole copy. A folder handed
    // over by `copy_finished` is not removed here.
    stop();
    wait();
}

void WPDCopyThread::stop()
{
    // Returns at once; the flag is polled while the script runs.
    m_stop_requested.store(true);
}

void WPDCopyThread::cleanup()
{
    // `_temp_dir` keeps its value after removal, so this check is what makes a second call do
    // nothing.
    if (!_temp_dir || !QFileInfo::exists(*_temp_dir))
        return;
    try {
        fsops::remove_tree(*_temp_dir);
    } catch (const fsops::Error&) {
        dlog::warning(QStringLiteral("Failed to clean up temp dir ") + *_temp_dir
                      + QStringLiteral(": some of its entries could not be removed"));
    }
}

void WPDCopyThread::run()
{
    using namespace device_scripts;
    dlog::debug(QStringLiteral("WPDCopyThread: Starting copy for ") + filename + QStringLiteral(" from ") + wpd_path);

    try {
        _temp_dir = fsops::make_temporary_folder(QStringLiteral("dirscope-"));
    } catch (const fsops::Error& error) {
        // Said, not kept quiet: the caller's busy dialog waits for an answer.
        const QString text = QStringLiteral("Cannot create a temporary folder: ") + error.message();
        dlog::error(QStringLiteral("WPDCopyThread: ") + text);
        Q_EMIT error_occurred(text);
        return;
    }
    dlog::debug(QStringLiteral("WPDCopyThread: Created temp dir ") + *_temp_dir);

    // These values become part of the script's text, so each passes through `ps_safe` first; a new
    // argument must do the same.
    const QString script = copy_script(ps_safe(shell_path(wpd_path)), ps_safe(filename), ps_safe(*_temp_dir));
    try {
        dlog::debug(QStringLiteral("WPDCopyThread: Executing PowerShell command..."));
        const std::optional<Answer> answer = run_device_script(script, [this] { return m_stop_requested.load(); });
        if (!answer) {
            cleanup();
            return;
        }

        QString result;
        // An ERROR line ends the run even after a RESULT line. Of several RESULT lines the last
        // one counts.
        for (const QString& line : answer->out.trimmed().split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("DEBUG:"))) {
                dlog::debug(QStringLiteral("WPDCopyThread PS: ") + line);
            } else if (line.startsWith(QStringLiteral("ERROR:"))) {
                dlog::error(QStringLiteral("WPDCopyThread PS Error: ") + line);
                Q_EMIT error_occurred(line);
                cleanup();
                return;
            } else if (line.startsWith(QStringLiteral("RESULT:"))) {
                result = result_path(line);
            }
        }

        // Success is judged by the file being there, not by the script's exit code.
        if (!result.isEmpty() && QFileInfo::exists(result)) {
            dlog::info(QStringLiteral("WPDCopyThread: Copy successful to ") + result);
            Q_EMIT copy_finished(result);
            return;
        }
        const QString errors = answer->err.trimmed();
        dlog::error(QStringLiteral("WPDCopyThread: Copy failed. No result path. Stderr: ")
                    + (errors.isEmpty() ? QStringLiteral("Unknown script error.") : errors));
        Q_EMIT error_occurred(QStringLiteral("Copy script failed. See logs for details."));
        cleanup();
    } catch (const std::exception& error) {
        // After a stop, an exception is taken as part of the stopping and is not reported.
        if (m_stop_requested.load()) {
            cleanup();
            return;
        }
        const QString text = TextError::message_of(error);
        dlog::error(QStringLiteral("WPDCopyThread: Exception: ") + text);
        Q_EMIT error_occurred(text);
        cleanup();
    }
}
