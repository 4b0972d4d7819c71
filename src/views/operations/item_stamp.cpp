#include "views/operations/item_stamp.h"

#include "common/file_ops.h"
#include "common/open_folder.h"
#include "common/paths.h"

#include <optional>
#include <vector>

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

const EntryStamp UNKNOWN{'?', 0, 0};

// A folder being stamped: its entries as listed (what could be read), how
// far the stamp has got, and its key.
struct FolderToStamp {
    QList<fsops::FolderEntry> entries;
    qsizetype next = 0;
    QString key;
};

FolderToStamp listed(const fsops::OpenFolder& folder, const QString& key)
{
    int failure = 0;
    return FolderToStamp{folder.entries(&failure), 0, key};
}

// Stamps what is inside the folder the chain is in, stamped as `key`,
// entering each folder from its parent without following a link: a folder
// swapped for a link is stamped as the link it has become, and one that
// cannot be entered as no longer what was stamped. Throws fsops::Error when
// the walk cannot get back up (the tree changed under it).
void stamp_below(fsops::FolderChain& chain, const QString& key, ItemStamp& stamp)
{
    std::vector<FolderToStamp> levels;
    levels.push_back(listed(chain.here(), key));
    while (!levels.empty()) {
        FolderToStamp& level = levels.back();
        if (level.next < level.entries.size()) {
            const QByteArray name = level.entries.at(level.next++).name;
            const QString text = fsops::decode(name);
            const QString inside = level.key.isEmpty() ? text : paths::join(level.key, text);
            struct stat st;
            try {
                st = chain.here().status(name);
            } catch (const fsops::Error&) {
                continue; // gone meanwhile
            }
            stamp.insert(inside, stamp_of(st));
            if (!S_ISDIR(st.st_mode))
                continue;
            try {
                chain.enter(name);
            } catch (const fsops::Error&) {
                stamp.insert(inside, UNKNOWN);
                continue;
            }
            levels.push_back(listed(chain.here(), inside));
            continue;
        }
        levels.pop_back();
        if (!levels.empty())
            chain.leave();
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
    if (!S_ISDIR(st.st_mode))
        return stamp;
    try {
        fsops::FolderChain chain(place->folder.open_folder(place->name));
        stamp_below(chain, QString(), stamp);
    } catch (const fsops::Error&) {
        stamp.insert(QString(), UNKNOWN); // no longer what was stamped
    }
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
