/*
 * Answers the views' questions about icons and folder sizes from two in-memory caches, and leaves
 * the slow work to two worker threads. `data` returns what is cached, or a placeholder, and queues
 * a request; the worker's result comes back as a signal, its slot stores it and emits
 * `dataChanged`, and the view then asks `data` again. Sizes are loaded from disk in the
 * constructor and written back by `shutdown`, while thumbnails live only in memory.
 */
#include "devices/thumbnail_file_system_model.h"

#include "devices/fallback_file_icon_provider.h"

#include "common/app_identity.h"
#include "common/file_ops.h"
#include "common/log.h"
#include "common/named_file.h"
#include "common/own_file.h"
#include "common/paths.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

// The views lay every icon out in a square. A preview keeps its picture's
// proportions, so it is centred on a transparent square: names stay in line
// and rows keep one height, whatever the picture's shape.
QPixmap on_square(const QPixmap& picture)
{
    // A square picture needs no padding and is returned as it is.
    if (picture.width() == picture.height())
        return picture;
    const int side = std::max(picture.width(), picture.height());
    QPixmap square(side, side);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    // Integer division puts an odd spare pixel below or to the right: a 128 x 63 picture gets side
    // 128 and offset (0, 32), leaving 32 rows above and 33 below.
    painter.drawPixmap((side - picture.width()) / 2, (side - picture.height()) / 2, picture);
    return square;
}

} // namespace

ThumbnailFileSystemModel::ThumbnailFileSystemModel()
    : QFileSystemModel(nullptr)
{
    setIconProvider(&FallbackFileIconProvider::shared());
    worker = std::make_unique<ThumbnailWorker>();
    // The workers emit from their own threads while this object lives in the thread that built it,
    // so Qt queues the calls and the slots run here. That is why the two caches need no lock.
    // Connecting before `start` means no result can be missed.
    connect(worker.get(), &ThumbnailWorker::thumbnail_loaded, this, &ThumbnailFileSystemModel::on_thumbnail_loaded);
    worker->start();

    image_extensions = {
        QStringLiteral(".tiff"), QStringLiteral(".tif"), QStringLiteral(".jpeg"), QStringLiteral(".jpg"),
        QStringLiteral(".png"),  QStringLiteral(".gif"), QStringLiteral(".svg"),  QStringLiteral(".webp"),
        QStringLiteral(".bmp"),  QStringLiteral(".ico"),
    };

    cache_dir = platform::user_data_dir(QString::fromUtf8(dirscope::APP_AUTHOR), QString::fromUtf8(dirscope::APP_NAME));
    // Both paths must be set before `load_cache`, which reads `cache_file`.
    cache_file = paths::join(cache_dir, QStringLiteral("folder_sizes.json"));
    folder_size_cache = load_cache();

    size_worker = std::make_unique<FolderSizeWorker>();
    connect(size_worker.get(), &FolderSizeWorker::size_calculated, this,
            &ThumbnailFileSystemModel::on_folder_size_loaded);
    size_worker->start();
}

ThumbnailFileSystemModel::~ThumbnailFileSystemModel()
{
    // A thread object must never be destroyed while its thread runs.
    worker->stop();
    // After `shutdown` both threads have already ended, and these calls return at once.
    size_worker->stop();
}

bool ThumbnailFileSystemModel::is_image_path(const QString& path) const
{
    const QString extension = paths::split_ext(paths::basename(path)).second;
    // The set holds lower-case extensions with their dot, so ".JPG" is lowered to ".jpg" before
    // the lookup.
    return !extension.isEmpty() && image_extensions.contains(extension.toLower());
}

QVariant ThumbnailFileSystemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QFileSystemModel::data(index, role);

    if (role == Qt::DecorationRole && index.column() == 0) {
        const QString path = filePath(index);
        const auto cached = thumbnail_cache.constFind(path);
        if (cached != thumbnail_cache.constEnd())
            return *cached;
        // Until the thumbnail arrives the row shows the base model's icon. A picture that yields
        // no thumbnail keeps that icon, since its path is not queued a second time.
        if (!isDir(index) && is_image_path(path))
            worker->request_thumbnail(path);
        return QFileSystemModel::data(index, role);
    }

    if (index.column() == 1 && (role == Qt::DisplayRole || role == Qt::UserRole)) {
        const bool folder = isDir(index);
        if (role == Qt::DisplayRole) {
            if (!folder)
                return QFileSystemModel::data(index, role);
            const QString path = filePath(index);
            // Asked every time: the worker lets each path through once per
            // run, so a size read from the file is measured afresh once.
            size_worker->request_size(path);
            const FolderSizeCache::Size* size = folder_size_cache.find(path);
            // A size from an earlier run is shown until the fresh total replaces it; "..." appears
            // only for a folder with no known size.
            return size ? size->text : QStringLiteral("...");
        }
        // The sort value is a number, because text would put "1.2 KB" before "900.0 B". Asking for
        // it queues no walk.
        if (!folder)
            return QVariant::fromValue<qint64>(size(index));
        const FolderSizeCache::Size* known = folder_size_cache.find(filePath(index));
        // A folder not yet measured sorts as 0 bytes, level with an empty one.
        return QVariant::fromValue<qint64>(known ? known->bytes : 0);
    }

    return QFileSystemModel::data(index, role);
}

void ThumbnailFileSystemModel::on_thumbnail_loaded(const QString& path, const QImage& image)
{
    // The worker delivers a QImage because a QPixmap belongs to the GUI thread, so the conversion
    // is done here.
    const QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.isNull()) {
        dlog::warning(QStringLiteral("Pixmap is null for ") + path);
        return;
    }
    // Stored before the index is looked up, so the icon is kept even when the path has no row at
    // the moment.
    thumbnail_cache.insert(path, QIcon(on_square(pixmap)));
    const QModelIndex item = index(path, 0);
    if (!item.isValid()) {
        dlog::warning(QStringLiteral("Invalid index for path ") + path + QStringLiteral(" in on_thumbnail_loaded"));
        return;
    }
    Q_EMIT dataChanged(item, item, {Qt::DecorationRole});
}

void ThumbnailFileSystemModel::on_folder_size_loaded(const QString& path, qint64 raw_size, const QString& size_str)
{
    // The cache must hold the new size before `dataChanged` goes out, as views read it back
    // through `data`.
    folder_size_cache.insert(path, {raw_size, size_str});
    const QModelIndex item = index(path, 0);
    if (!item.isValid())
        return;
    const QModelIndex size_cell = item.sibling(item.row(), 1);
    // Both roles are named because the shown text and the sort value change together.
    Q_EMIT dataChanged(size_cell, size_cell, {Qt::DisplayRole, Qt::UserRole});
}

FolderSizeCache ThumbnailFileSystemModel::load_cache() const
{
    // A missing file, as on a first run, gives an empty cache without a warning.
    if (!fsops::exists(cache_file) || own_file::is_null_device(cache_file) || !own_file::may_read(cache_file))
        return {};
    QFile file;
    QString error;
    if (const std::optional<QString> reason = fsops::open_named(file, cache_file, QIODevice::ReadOnly)) {
        error = *reason;
    } else {
        const QByteArray text = file.readAll();
        // `readAll` returns whatever it got before a failure, so the error state is checked before
        // the text is parsed.
        if (file.error() != QFileDevice::NoError) {
            error = file.errorString();
        } else if (std::optional<FolderSizeCache> cache = FolderSizeCache::from_json(text, &error)) {
            return std::move(*cache);
        }
    }
    // Reached by a failed open, a failed read and a failed parse alike, each having left its
    // reason in `error`.
    dlog::warning(QStringLiteral("Failed to load folder size cache: ") + error);
    return {};
}

void ThumbnailFileSystemModel::save_cache() const
{
    try {
        fsops::make_dirs(cache_dir);
    } catch (const fsops::Error&) {
        dlog::warning(QStringLiteral("Failed to save folder size cache: cannot create the folder ") + cache_dir);
        return;
    }
    // Through a temporary file and a rename, so a failed write leaves the
    // previous cache whole. The rename would replace whatever else stands
    // there, or what a link there leads to.
    if (own_file::is_null_device(cache_file))
        return;
    if (!own_file::may_write(cache_file)) {
        dlog::warning(QStringLiteral("Failed to save folder size cache: not a regular file: ") + cache_file);
        return;
    }
    // The JSON is pure ASCII, so the UTF-8 conversion loses nothing.
    if (const auto fault = own_file::save(cache_file, folder_size_cache.to_json().toUtf8()))
        dlog::warning(QStringLiteral("Failed to save folder size cache: ") + *fault);
}

void ThumbnailFileSystemModel::shutdown()
{
    worker->stop();
    size_worker->stop();
    // Later requests from `data` are still queued but no thread takes them; the views go on being
    // answered from the caches.
    save_cache();
}

void ThumbnailFileSystemModel::set_workers_paused(bool paused)
{
    dlog::debug(QStringLiteral("ThumbnailFileSystemModel pausing workers: ") + dlog::bool_text(paused));
    // Paths requested during a pause wait in the queues and are handled after release.
    worker->set_paused(paused);
    size_worker->set_paused(paused);
}
