#include "views/file_views/file_tree_view.h"

FileTreeView::FileTreeView(QWidget* parent)
    : FileActionsView<QTreeView>(parent)
{
    setIconSize(QSize(32, 32));
    // Rows a collapse hides are no longer seen: nothing acts on them unseen.
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& folder) { forget_selection_inside(folder); });
}
