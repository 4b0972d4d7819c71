/*
 * Filters and sorts the rows of a source model for the views. The setters store their values
 * lower-cased and invalidate the proxy, after which Qt asks filterAcceptsRow and lessThan again.
 * The filter's tests run in a fixed order: dot names and profile hives are refused first, the
 * current folder and its ancestors pass next, and only then does the search text decide.
 */
#include "views/models/dot_file_proxy_model.h"

#include "common/log.h"
#include "common/paths.h"

#include <QFileSystemModel>

namespace {

QString source_file_name(const QAbstractItemModel* source, const QModelIndex& index)
{
    // A source of another kind has no file name to ask for, so its display text stands in.
    if (const auto* files = qobject_cast<const QFileSystemModel*>(source))
        return files->fileName(index);
    return index.data().toString();
}

qint64 byte_count(const QVariant& value)
{
    // Anything but an integer counts as 0, so a row without a byte count sorts level with empty
    // files.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    default:
        return 0;
    }
}

} // namespace

DotFileProxyModel::DotFileProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // A row that fails its own test still stays when a descendant passes, so the folders leading
    // to a match remain.
    setRecursiveFilteringEnabled(true);
}

void DotFileProxyModel::setShowDotFiles(bool show)
{
    m_show_dot = show;
    invalidate();
}

void DotFileProxyModel::setNameFilter(const QString& text)
{
    m_name_filter = text.toLower();
    dlog::debug(QStringLiteral("DotFileProxyModel: Filter set to '") + m_name_filter + QLatin1Char('\''));
    invalidate();
}

void DotFileProxyModel::setCurrentPath(const QString& path)
{
    // "/Srv/Data" becomes "/srv/data" with the parts "srv", "data" and "/".
    m_current_path = paths::normalize(path).toLower();
    m_current_parts.clear();
    for (const QString& part : m_current_path.split(paths::SEPARATOR, Qt::SkipEmptyParts))
        m_current_parts.insert(part);
    // The root's own row is named by the separator alone.
    if (paths::is_absolute(m_current_path))
        m_current_parts.insert(QString(paths::SEPARATOR));
    invalidate();
}

bool DotFileProxyModel::is_current_or_above(const QModelIndex& source_index, const QString& name) const
{
    // A name may match a part elsewhere in the tree, so a hit here still needs the full path
    // compared below.
    if (!m_current_parts.contains(name.toLower()))
        return false;
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files)
        return false;
    const QString row_path = paths::normalize(files->filePath(source_index)).toLower();
    if (!m_current_path.startsWith(row_path))
        return false;
    // The prefix must end at a whole component: for "/srv/data", "/srv" passes because a separator
    // follows it, while "/srv/da" is followed by "t" and fails.
    return row_path.size() == m_current_path.size() || m_current_path.at(row_path.size()) == paths::SEPARATOR
        || row_path.endsWith(paths::SEPARATOR);
}

bool DotFileProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QModelIndex index = source->index(source_row, 0, source_parent);
    const QString name = source_file_name(source, index);

    if (!m_show_dot && name.startsWith(QLatin1Char('.')))
        return false;
    // The prefix test also catches names with an ending, such as "NTUSER.DAT.LOG1".
    if (name.toUpper().startsWith(QLatin1String("NTUSER.DAT")) || name.toLower() == QLatin1String("ntuser.ini"))
        return false;
    if (!m_current_path.isEmpty() && is_current_or_above(index, name))
        return true;
    if (m_name_filter.isEmpty())
        return true;
    if (!name.toLower().contains(m_name_filter))
        return false;
    // Checked first so that no message is built for each matching row when debug logging is off.
    if (dlog::is_enabled_for(dlog::Level::Debug))
        dlog::debug(QStringLiteral("DotFileProxyModel: Match found for '") + name + QLatin1Char('\''));
    return true;
}

bool DotFileProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (left.column() == 1)
        return byte_count(left.data(Qt::UserRole)) < byte_count(right.data(Qt::UserRole));
    return QSortFilterProxyModel::lessThan(left, right);
}
