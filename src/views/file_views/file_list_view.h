#pragma once

#include "views/file_views/file_view_actions.h"

#include <QListView>

// The plain list of names.
class FileListView : public FileActionsView<QListView> {
    Q_OBJECT

public:
    explicit FileListView(QWidget* parent = nullptr);

Q_SIGNALS:
    void open_terminal_requested(const QString& path);
    // Something the user should know about what the view shows.
    void notice_posted(const QString& text);

protected:
    void emit_open_terminal(const QString& path) override { Q_EMIT open_terminal_requested(path); }
    void emit_notice(const QString& text) override { Q_EMIT notice_posted(text); }
};
