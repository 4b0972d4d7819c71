#include "views/operations/item_stamp.h"

#include "common/file_ops.h"
#include "common/open_folder.h"
#include "common/paths.h"

#include <optional>

#include <sys/stat.h>

namespace {

EntryStamp stamp_of(const struct stat& st)
{
    EntryStamp stamp;
    if (S_ISDIR(st.st_mode)) {
        stamp.kind = 'd';
        return stamp;
    }
    stamp.kind = S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : 'o';
    stamp.size = st.st_size;
    stamp.mtime_ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

void stamp_inside(const fsops::OpenFolder& folder, const QByteArray& name, const QString& key, ItemStamp& stamp);

// Stamps what is inside the open `folder`, entering each folder from its
// parent without following a link: a folder swapped for a link is stamped
// as the link it has become.
void stamp_below(const fsops::OpenFolder& folder, const QString& relative, ItemStamp& stamp)
{
    int failure = 0;
    for (const fsops::FolderEntry& entry : folder.entries(&failure)) {
        const QString name = fsops::decode(entry.name);
        const QString key = relative.isEmpty() ? name : paths::join(relative, name);
        struct stat st;
        try {
            st = folder.status(entry.name);
        } catch (const fsops::Error&) {
            continue; // gone meanwhile
        }
        stamp.insert(key, stamp_of(st));
        if (S_ISDIR(st.st_mode))
            stamp_inside(folder, entry.name, key, stamp);
    }
}

// Stamps what is inside the folder `name` of `folder`, stamped as `key`.
void stamp_inside(const fsops::OpenFolder& folder, const QByteArray& name, const QString& key, ItemStamp& stamp)
{
    try {
        stamp_below(folder.open_folder(name), key, stamp);
    } catch (const fsops::Error&) {
        stamp.insert(key, EntryStamp{'?', 0, 0}); // no longer what was stamped
    }
}

} // namespace

ItemStamp stamp_item(const QString& path)
{
    ItemStamp stamp;
    std::optional<fsops::EntryPlace> place;
    struct stat st;
    try {
        place.emplace(fsops::place_of(path));
        st = place->folder.status(place->name);
    } catch (const fsops::Error&) {
        return stamp;
    }
    stamp.insert(QString(), stamp_of(st));
    if (S_ISDIR(st.st_mode))
        stamp_inside(place->folder, place->name, QString(), stamp);
    return stamp;
}

QString stamp_difference(const QString& path, const ItemStamp& made)
{
    const ItemStamp now = stamp_item(path);
    if (now.isEmpty())
        return QStringLiteral("No such file or directory");
    if (now == made)
        return QString();
    return QStringLiteral("Changed since it was made, so it is kept");
}
