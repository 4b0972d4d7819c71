/*
 * Ranks two source rows by the folder flag in column 0 first, whichever column is being sorted,
 * and only compares the sorted column's values when that flag does not separate them.
 */
#include "devices/wpd_sort_filter_proxy_model.h"

namespace {

constexpr int SIZE_COLUMN = 1;
constexpr int DATE_COLUMN = 3;

} // namespace

WPDSortFilterProxyModel::WPDSortFilterProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(true);
}

bool WPDSortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Both indexes belong to the source model, so the flag is fetched from there, out of column 0
    // of the same row.
    const QAbstractItemModel* source = sourceModel();
    const QVariant left_folder = source->index(left.row(), 0, left.parent()).data(Qt::UserRole);
    const QVariant right_folder = source->index(right.row(), 0, right.parent()).data(Qt::UserRole);

    // The base class reverses the comparison for a descending sort; answering
    // by the order keeps folders first both ways.
    const bool left_is_folder = left_folder.isValid() && left_folder.toBool();
    const bool right_is_folder = right_folder.isValid() && right_folder.toBool();
    const bool same_kind =
        left_folder.isValid() == right_folder.isValid() && (!left_folder.isValid() || left_is_folder == right_is_folder);
    // In a descending sort the base class asks with the two rows swapped. For a folder and a file
    // it then calls this with the file on the left, and the true returned below puts the folder
    // first.
    if (!same_kind) {
        if (left_is_folder)
            return sortOrder() == Qt::AscendingOrder;
        return sortOrder() != Qt::AscendingOrder;
    }

    // Compared as numbers: 900 comes before 1536, which as text would be the other way round. A
    // row without a size counts as 0.
    if (left.column() == SIZE_COLUMN) {
        const QVariant a = left.data(Qt::UserRole);
        const QVariant b = right.data(Qt::UserRole);
        return (a.isValid() ? a.toLongLong() : 0) < (b.isValid() ? b.toLongLong() : 0);
    }
    // A plain text comparison, character by character; a row without a date counts as empty text
    // and so is less than any dated one.
    if (left.column() == DATE_COLUMN) {
        const QVariant a = left.data(Qt::UserRole);
        const QVariant b = right.data(Qt::UserRole);
        return (a.isValid() ? a.toString() : QString()) < (b.isValid() ? b.toString() : QString());
    }
    return QSortFilterProxyModel::lessThan(left, right);
}
