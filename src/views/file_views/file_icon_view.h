#pragma once

#include "views/file_views/file_view_actions.h"

#include <QListView>

// The tile view: large icons with names wrapped under them.
class FileIconView : public FileActionsView<QListView> {
    Q_OBJECT

public:
    explicit FileIconView(QWidget* parent = nullptr);

Q_SIGNALS:
    void open_terminal_requested(const QString& path);

protected:
    void emit_open_terminal(const QString& path) override { Q_EMIT open_terminal_requested(path); }
};
