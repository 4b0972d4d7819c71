#pragma once

#include "views/main_window/view_prefs.h"

#include <QStringList>
#include <QWidget>

#include <optional>

class DotFileProxyModel;
class FileIconView;
class FileListView;
class FileTreeView;
class QAbstractItemView;
class QFileSystemModel;
class QModelIndex;
class QStackedWidget;
class QTreeView;
class QVBoxLayout;

// One tab of the main window: one folder at a time, local or on a portable
// device, with its own history, filter model and hidden-files switch, and a
// view of each kind of which the view-mode preferences pick one.
class BrowserTab : public QWidget {
    Q_OBJECT

public:
    // `shared_model` is the one file-system model of every tab and is not
    // owned; `view_prefs` is the window's own preferences object, read at
    // every view update and never changed here.
    BrowserTab(QFileSystemModel* shared_model, SharedViewPrefs view_prefs, const QString& start_path = QString(),
               QWidget* parent = nullptr);

    // A text beginning with "wpd://" names a folder on a portable device.
    static bool is_device_path(const QString& path);

    QFileSystemModel* model;
    SharedViewPrefs view_prefs;
    QStringList history;
    int history_index = -1;
    bool show_hidden_files = false;
    QVBoxLayout* m_layout = nullptr;
    DotFileProxyModel* proxy_model = nullptr;
    FileTreeView* tree = nullptr;
    FileListView* list_view = nullptr;
    FileIconView* icon_view = nullptr;
    QTreeView* wpd_view = nullptr;
    QStackedWidget* view_stack = nullptr;

    void navigate_to(const QString& path);
    void update_view(const QString& path);
    void go_back();
    void go_forward();
    void go_up();
    void go_home();
    QString get_current_path() const;
    QWidget* get_active_view() const;
    void toggle_hidden_files(std::optional<bool> force_state = std::nullopt);
    // The active file view's clipboard operations; the device view has none.
    void copy_to_clipboard(const QString& path);
    void paste_files(const QString& path);
    // Stops what the tab runs in the background before the window drops it.
    void shutdown();

public Q_SLOTS:
    void on_double_click(const QModelIndex& index);

Q_SIGNALS:
    void path_changed(const QString& path);
    void open_terminal_requested(const QString& path);

private:
    void show_in(QAbstractItemView* view, const QModelIndex& root);
};
