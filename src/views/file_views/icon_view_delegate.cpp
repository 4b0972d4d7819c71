/*
 * Painting and measuring share one prepared option: sizeHint calls initStyleOption itself, so the
 * height it reports already counts the extra break points and wrapping.
 */
#include "views/file_views/icon_view_delegate.h"

namespace {

constexpr int ITEM_WIDTH = 120;
constexpr int ICON_AREA_HEIGHT = 74;
constexpr int BOTTOM_PADDING = 10;
constexpr QChar ZERO_WIDTH_SPACE(0x200B);

} // namespace

void IconViewDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!option->text.isEmpty()) {
        // Only the option's copy of the text changes, not the model's name: "a_b.txt" gains two
        // invisible characters.
        for (const QChar breakable : {QLatin1Char('_'), QLatin1Char('-'), QLatin1Char('.')})
            option->text.replace(breakable, QString(breakable) + ZERO_WIDTH_SPACE);
    }
    option->features |= QStyleOptionViewItem::WrapText;
    option->textElideMode = Qt::ElideNone;
    option->displayAlignment = Qt::AlignTop | Qt::AlignHCenter;
}

QSize IconViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem prepared(option);
    initStyleOption(&prepared, index);
    // The zero height sets no limit; the wrapped text reports what it needs. Text 30 pixels high
    // gives 74 + 30 + 10 = 114.
    const QRect text_rect = prepared.fontMetrics.boundingRect(QRect(0, 0, ITEM_WIDTH, 0),
                                                              Qt::TextWordWrap | Qt::AlignHCenter, prepared.text);
    return QSize(ITEM_WIDTH, ICON_AREA_HEIGHT + text_rect.height() + BOTTOM_PADDING);
}
