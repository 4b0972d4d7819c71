/*
 * Fills a four-column item model with one folder of a portable device at a time. `setPath` shows a
 * placeholder row and starts a list thread, whose results or error then replace the rows. Files
 * that look like images and have no cached icon are queued at the thumbnail worker; a finished
 * preview goes into the memory cache, into a PNG file and onto its row if the folder is still
 * shown. `m_listing` numbers the listings so that late answers are ignored, and previews are keyed
 * by `current_path`, a slash and the full name.
 */
#include "devices/wpd_file_system_model.h"

#include "common/app_identity.h"
#include "common/file_ops.h"
#include "common/log.h"
#include "common/number_text.h"
#include "common/own_file.h"
#include "common/paths.h"
#include "common/named_file.h"
#include "common/resource_path.h"
#include "platform/user_folders.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QPixmap>

namespace {

const QString UP_ROW = QStringLiteral("..");

// No device item is renamed in place: a rename would change nothing on the
// device, and the edited text would then be what the view opens.
QStandardItem* make_item(const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// A missing key and a null value both give the fallback; an empty text counts as a value and is
// kept.
QString text_value(const QVariantMap& map, const QString& key, const QString& fallback)
{
    const QVariant value = map.value(key);
    return value.isNull() ? fallback : value.toString();
}

QIcon asset_icon(const char* file)
{
    return QIcon(resource_path(asset_relative_path({"assets", "icons", file})));
}

} // namespace

WPDFileSystemModel::WPDFileSystemModel(QObject* parent)
    : QStandardItemModel(parent)
{
    setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"), QStringLiteral("Date Modified")});

    cache_dir = paths::join(
        platform::user_data_dir(QString::fromUtf8(dirscope::APP_AUTHOR), QString::fromUtf8(dirscope::APP_NAME)),
        QStringLiteral("wpd_thumbnails"));
    // A failure is only logged, because previews can still be kept in memory without the folder.
    try {
        fsops::make_dirs(cache_dir);
    } catch (const fsops::Error& error) {
        dlog::warning(QStringLiteral("Failed to create WPD thumbnail cache dir: ") + error.text());
    }

    // Connected before the start, so no preview can be missed. The model is the receiver, so the
    // slot runs in the model's thread, not in the worker's.
    thumbnail_worker = std::make_unique<WPDThumbnailWorker>();
    connect(thumbnail_worker.get(), &WPDThumbnailWorker::thumbnail_loaded, this,
            &WPDFileSystemModel::on_wpd_thumbnail_loaded);
    thumbnail_worker->start();

    // Lower case and with the dot, because `is_image` looks up the lowered extension in this form.
    image_extensions = {
        QStringLiteral(".tiff"), QStringLiteral(".tif"), QStringLiteral(".jpeg"), QStringLiteral(".jpg"),
        QStringLiteral(".png"),  QStringLiteral(".gif"), QStringLiteral(".svg"),  QStringLiteral(".webp"),
        QStringLiteral(".bmp"),  QStringLiteral(".ico"),
    };
}

WPDFileSystemModel::~WPDFileSystemModel()
{
    // Both threads are ended while the members they report to still exist.
    stop_listing();
    thumbnail_worker->stop();
}

void WPDFileSystemModel::stop_listing()
{
    // Raised even when no worker runs: a thread that has ended may have left an answer in the
    // event queue, and the new number makes that answer stale.
    ++m_listing;
    if (worker && worker->isRunning()) {
        worker->stop();
        worker->wait();
    }
}

void WPDFileSystemModel::setPath(const QString& path)
{
    dlog::debug(QStringLiteral("WPDFileSystemModel: setPath called with '") + path + QLatin1Char('\''));
    current_path = path;
    setRowCount(0);
    appendRow(make_item(QStringLiteral("Loading...")));

    if (worker && worker->isRunning())
        dlog::debug(QStringLiteral("WPDFileSystemModel: Terminating previous worker."));
    // Must come before `worker` is replaced, since that destroys the old thread object, and a
    // QThread must not be destroyed while it runs.
    stop_listing();

    // Taken after `stop_listing` has raised the number. If this listing is 5, the next `setPath`
    // makes `m_listing` 6, and an answer still carrying 5 is dropped.
    const quint64 listing = m_listing;
    worker = std::make_unique<WPDListThread>(path);
    connect(worker.get(), &WPDListThread::results_ready, this, [this, listing](const QVariantList& items) {
        if (listing == m_listing)
            on_results(items);
    });
    connect(worker.get(), &WPDListThread::error_occurred, this, [this, listing](const QString& message) {
        if (listing == m_listing)
            on_error(message);
    });
    worker->start();
}

void WPDFileSystemModel::shutdown()
{
    dlog::debug(QStringLiteral("Shutting down WPDFileSystemModel workers."));
    // Also silences a listing that has ended but whose answer is still waiting in the event queue.
    stop_listing();
    if (thumbnail_worker && thumbnail_worker->isRunning())
        thumbnail_worker->stop();
}

// Gets the name from the last part of the shell path, as the display name may differ from it:
// "IMG_0001" with a path ending in "\DCIM\IMG_0001.JPG" gives "IMG_0001.JPG". A path in braces or
// an empty one holds no usable name, so the display name stands in.
QString WPDFileSystemModel::full_name_of(const QString& display_name, const QString& shell_path)
{
    if (shell_path.startsWith(QLatin1Char('{')) && shell_path.endsWith(QLatin1Char('}')))
        return display_name;
    if (shell_path.isEmpty())
        return display_name;
    // The later of the two separators counts; `lastIndexOf` gives -1 for one that is absent, so
    // the result is negative only when both are.
    const qsizetype cut = std::max(shell_path.lastIndexOf(QLatin1Char('\\')), shell_path.lastIndexOf(QLatin1Char('/')));
    if (cut >= 0)
        return shell_path.mid(cut + 1);
    // Without a separator, a drive prefix is still cut off: "C:a.jpg" becomes "a.jpg". Only an
    // ASCII letter before the colon counts, so "1:a.jpg" stays whole.
    const bool drive = shell_path.size() >= 2 && shell_path.at(1) == QLatin1Char(':') && shell_path.at(0).isLetter()
        && shell_path.at(0).unicode() < 128;
    return drive ? shell_path.mid(2) : shell_path;
}

QString WPDFileSystemModel::size_text(qint64 size)
{
    // `entry_row` also passes 0 when the device gives no size, so 0 is shown as nothing rather
    // than as a size. Other sizes are shown in units of 1024 bytes: 1536 becomes 1.5.
    if (size == 0)
        return QString();
    return number_text::one_decimal(double(size) / 1024.0) + QStringLiteral(" KB");
}

QString WPDFileSystemModel::cache_file_for(const QString& wpd_path) const
{
    // The hash turns a path of any length, slashes included, into 32 hex digits that can serve as
    // a file name. Reading and saving must pass exactly the same path text to meet at the same
    // file.
    const QByteArray digest = QCryptographicHash::hash(wpd_path.toUtf8(), QCryptographicHash::Md5).toHex();
    return paths::join(cache_dir, QString::fromLatin1(digest) + QStringLiteral(".png"));
}

// The extension is tried first, then the type text, which helps with names whose extension is
// missing or not listed: ".heic" is not in the set, but a type "HEIC File" matches the word
// "heic".
bool WPDFileSystemModel::is_image(const QString& full_name, const QString& type_text) const
{
    const QString extension = paths::split_ext(full_name).second.toLower();
    if (!extension.isEmpty() && image_extensions.contains(extension))
        return true;
    static const QStringList IMAGE_WORDS = {
        QStringLiteral("jpg"),     QStringLiteral("jpeg"),  QStringLiteral("png"),  QStringLiteral("bmp"),
        QStringLiteral("gif"),     QStringLiteral("image"), QStringLiteral("picture"), QStringLiteral("photo"),
        QStringLiteral("heic"),    QStringLiteral("webp"),  QStringLiteral("tif"),
    };
    const QString type = type_text.toLower();
    for (const QString& word : IMAGE_WORDS) {
        if (type.contains(word))
            return true;
    }
    return false;
}

// Looks in memory first, then in the cache folder. An icon read from a file is put into memory, so
// the file is not read again for later listings. An empty result lets `entry_row` choose a
// standard icon.
std::optional<QIcon> WPDFileSystemModel::get_cached_icon(const QString& wpd_path)
{
    const auto cached = thumbnail_cache.constFind(wpd_path);
    if (cached != thumbnail_cache.constEnd())
        return *cached;
    const QString file = cache_file_for(wpd_path);
    if (!fsops::exists(file) || !own_file::may_read(file))
        return std::nullopt;
    // Read through the program's own conversion of names: the data folder's
    // name need not be UTF-8.
    QFile image;
    // The call's result is true on failure, so this branch is the file that could not be opened.
    if (fsops::open_named(image, file, QIODevice::ReadOnly))
        return std::nullopt;
    QPixmap pixmap;
    // A damaged cache file counts as no cache, so a preview is requested again for an image.
    if (!pixmap.loadFromData(image.readAll()) || pixmap.isNull())
        return std::nullopt;
    const QIcon icon(pixmap);
    thumbnail_cache.insert(wpd_path, icon);
    return icon;
}

void WPDFileSystemModel::on_results(const QVariantList& items)
{
    dlog::debug(QStringLiteral("WPDFileSystemModel: on_results received ") + QString::number(items.size())
                + QStringLiteral(" items for path '") + current_path + QStringLiteral("'."));
    setRowCount(0);

    // "wpd://Phone" is the device's own level; its folders lie below.
    const bool below_device = current_path.count(QLatin1Char('/')) > 2;
    if (below_device) {
        QStandardItem* up = make_item(UP_ROW);
        // Marked like a folder in `entry_row`. It gets no full name, so no preview can land on it.
        up->setData(true, Qt::UserRole);
        appendRow(up);
    }
    // Below the device an empty list is simply an empty folder and shows the up row alone; at the
    // device's own level it is taken as a sign of missing access.
    if (items.isEmpty() && !below_device) {
        QStandardItem* info = make_item(QStringLiteral("Unable to list files. Device may be locked or need permissions."));
        info->setToolTip(
            QStringLiteral("Please unlock your phone and grant file access permission if prompted on the phone's screen."));
        info->setFlags(info->flags() & ~Qt::ItemIsSelectable);
        appendRow(info);
        return;
    }
    for (const QVariant& item : items)
        appendRow(entry_row(item.toMap()));
}

QList<QStandardItem*> WPDFileSystemModel::entry_row(const QVariantMap& item)
{
    const QString display_name = text_value(item, QStringLiteral("Name"), QStringLiteral("Unknown"));
    const QString shell_path = text_value(item, QStringLiteral("Path"), QString());
    const QVariant folder_value = item.value(QStringLiteral("IsFolder"));
    const bool is_folder = !folder_value.isNull() && folder_value.toBool();
    const QVariant size_value = item.value(QStringLiteral("Size"));
    // A missing size and a text that is no number both become 0, which `size_text` leaves blank.
    const qint64 size = size_value.isNull() ? 0 : size_value.toLongLong();
    const QString type_text = text_value(item, QStringLiteral("Type"), QString());
    const QString date_text = text_value(item, QStringLiteral("Date"), QString());
    const QString full_name = full_name_of(display_name, shell_path);
    dlog::debug(QStringLiteral("WPD item: Display='") + display_name + QStringLiteral("', Full='") + full_name
                + QStringLiteral("', Type='") + type_text + QLatin1Char('\''));

    QStandardItem* name_item = make_item(display_name);
    name_item->setData(is_folder, Qt::UserRole);
    name_item->setData(full_name, FULL_NAME_ROLE);

    // The key for both caches and for the worker. `on_wpd_thumbnail_loaded` splits it at the last
    // slash to find the row again, so the two must change together.
    const QString full_device_path = current_path + QLatin1Char('/') + full_name;
    if (const std::optional<QIcon> cached = get_cached_icon(full_device_path)) {
        name_item->setIcon(*cached);
    } else if (is_folder) {
        name_item->setIcon(asset_icon("folder.png"));
    } else {
        // Stands in until the preview arrives, and stays if none does.
        name_item->setIcon(asset_icon("file.png"));
        if (is_image(full_name, type_text)) {
            dlog::debug(QStringLiteral("Requesting WPD thumbnail for '") + full_name + QLatin1Char('\''));
            thumbnail_worker->request_thumbnail(full_device_path);
        }
    }

    QStandardItem* size_item = make_item(size_text(size));
    // The number is kept beside the text because texts order wrongly: "10.0 KB" comes before "9.0
    // KB".
    size_item->setData(QVariant::fromValue<qint64>(size), Qt::UserRole);
    QStandardItem* type_item = make_item(type_text);
    QStandardItem* date_item = make_item(date_text);
    date_item->setData(date_text, Qt::UserRole);
    // The order must match the header labels set in the constructor. The model takes ownership of
    // the items once the row is appended.
    return {name_item, size_item, type_item, date_item};
}

void WPDFileSystemModel::on_error(const QString& msg)
{
    dlog::error(QStringLiteral("WPDFileSystemModel: on_error received for path '") + current_path + QStringLiteral("': ")
                + msg);
    // Removes the placeholder or old rows, so the message stands alone, without an up row.
    setRowCount(0);
    appendRow(make_item(QStringLiteral("Error: ") + msg));
}

void WPDFileSystemModel::on_wpd_thumbnail_loaded(const QString& wpd_path, const QImage& image)
{
    dlog::debug(QStringLiteral("WPD thumbnail loaded for ") + wpd_path);
    // Converted here and not in the worker, because QPixmap belongs to the GUI thread while QImage
    // can be made in any.
    const QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.isNull()) {
        dlog::warning(QStringLiteral("WPD Pixmap is null for ") + wpd_path);
        return;
    }
    const QIcon icon(pixmap);
    // Stored before the folder check below, so a preview that arrives after the user has moved on
    // is ready when the folder is opened again.
    thumbnail_cache.insert(wpd_path, icon);

    // Written whole or not at all; a failed save leaves the icon in memory.
    // Whatever other than a regular file stands in the cache's place is kept.
    const QString cached = cache_file_for(wpd_path);
    QByteArray png;
    QBuffer buffer(&png);
    if (own_file::may_write(cached) && buffer.open(QIODevice::WriteOnly) && pixmap.save(&buffer, "PNG"))
        own_file::save(cached, png);

    const qsizetype cut = wpd_path.lastIndexOf(QLatin1Char('/'));
    const QString file_name = wpd_path.mid(cut + 1);
    // Phones repeat names like IMG_0001.JPG in every folder: a thumbnail of
    // a folder no longer shown must not land on a row of the one shown now.
    const QString folder = cut < 0 ? QString() : wpd_path.left(cut);
    if (folder != current_path)
        return;
    for (int row = 0; row < rowCount(); ++row) {
        QStandardItem* name_item = item(row, 0);
        if (!name_item)
            continue;
        // Compared by full name, not by the text shown. Rows such as the placeholder or the up row
        // have no such value and are passed over.
        const QVariant full_name = name_item->data(FULL_NAME_ROLE);
        if (full_name.isValid() && full_name.toString() == file_name) {
            dlog::debug(QStringLiteral("Setting icon for item with full name ") + file_name);
            name_item->setIcon(icon);
            break;
        }
    }
}
