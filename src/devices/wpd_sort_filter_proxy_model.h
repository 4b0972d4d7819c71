#pragma once

#include <QSortFilterProxyModel>

// Orders a portable-device folder's rows: folders (the ".." row among them)
// before files in either direction; "Size" by bytes and "Date Modified" by
// the date text kept under Qt::UserRole; "Name" and "Type" by their text
// without regard to case. Filters nothing.
class WPDSortFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit WPDSortFilterProxyModel(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
