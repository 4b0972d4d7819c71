#pragma once

#include "views/file_views/file_view_actions.h"

#include <QTreeView>

// The details view: names with size, type and date columns.
class FileTreeView : public FileActionsView<QTreeView> {
    Q_OBJECT

public:
    explicit FileTreeView(QWidget* parent = nullptr);

Q_SIGNALS:
    void open_terminal_requested(const QString& path);

protected:
    void emit_open_terminal(const QString& path) override { Q_EMIT open_terminal_requested(path); }
};
