/*
 * Sets up a grid of icons that reflows on resize, with IconViewDelegate for its items.
 */
#include "views/file_views/file_icon_view.h"

#include "views/file_views/icon_view_delegate.h"

FileIconView::FileIconView(QWidget* parent)
    : FileActionsView<QListView>(parent)
{
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setWordWrap(true);
    setSpacing(10);
    setIconSize(QSize(64, 64));
    // Every item takes the height its wrapped name needs.
    setUniformItemSizes(false);
    // Icon mode would otherwise let the user drag items out of place.
    setMovement(QListView::Static);
    setTextElideMode(Qt::ElideNone);
    setItemDelegate(new IconViewDelegate(this));
}
