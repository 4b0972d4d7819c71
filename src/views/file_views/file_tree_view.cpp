#include "views/file_views/file_tree_view.h"

FileTreeView::FileTreeView(QWidget* parent)
    : FileActionsView<QTreeView>(parent)
{
    setIconSize(QSize(32, 32));
}
