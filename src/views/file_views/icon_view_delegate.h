#pragma once

#include <QStyledItemDelegate>

// Draws tile-view items 120 pixels wide with the whole name wrapped onto as
// many centred lines as it needs, never elided. A zero-width space after
// every "_", "-" and "." lets long names break there as well as at blanks.
class IconViewDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
