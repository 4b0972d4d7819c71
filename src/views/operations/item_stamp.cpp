#include "views/operations/item_stamp.h"

#include "common/paths.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

std::optional<EntryStamp> stamp_entry(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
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

void stamp_below(const QString& folder, const QString& relative, ItemStamp& stamp)
{
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString path = paths::join(folder, name);
        const QString key = relative.isEmpty() ? name : paths::join(relative, name);
        const std::optional<EntryStamp> entry = stamp_entry(path);
        if (!entry)
            continue;
        stamp.insert(key, *entry);
        if (entry->kind == 'd')
            stamp_below(path, key, stamp);
    }
}

} // namespace

ItemStamp stamp_item(const QString& path)
{
    ItemStamp stamp;
    const std::optional<EntryStamp> item = stamp_entry(path);
    if (!item)
        return stamp;
    stamp.insert(QString(), *item);
    if (item->kind == 'd')
        stamp_below(path, QString(), stamp);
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
