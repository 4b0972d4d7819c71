/*
 * Sets up a list that treats all its items as equally sized.
 */
#include "views/file_views/file_list_view.h"

FileListView::FileListView(QWidget* parent)
    : FileActionsView<QListView>(parent)
{
    setViewMode(QListView::ListMode);
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
}
