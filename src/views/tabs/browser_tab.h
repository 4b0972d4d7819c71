#pragma once

#include "devices/wpd_copy_thread.h"
#include "views/main_window/view_prefs.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class DotFileProxyModel;
class FileIconView;
class FileListView;
class FileTreeView;
class QAbstractItemView;
class QLabel;
class QFileSystemModel;
class QModelIndex;
class QPoint;
class QProgressDialog;
class QStackedWidget;
class QStandardItem;
class QTreeView;
class QVBoxLayout;
class WPDFileSystemModel;
class WPDSortFilterProxyModel;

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
    // Stops the device threads that still run.
    ~BrowserTab() override;

    // A text beginning with "wpd://" names a folder on a portable device.
    static bool is_device_path(const QString& path);

    // The folder `text` names read in the folder the tab shows (the home
    // folder before its first), as the address bar reads it: a full path or
    // a device path; empty where relative text climbs above a device.
    QString full_path(const QString& text) const;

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
    // The shown device folder's rows; owned by the tab, no Qt parent.
    std::unique_ptr<WPDFileSystemModel> wpd_model;
    WPDSortFilterProxyModel* wpd_proxy_model = nullptr;
    QStackedWidget* view_stack = nullptr;
    // A line under the view telling what the tab did not do (a folder it
    // cannot show, items it leaves out); hidden while it has nothing to say.
    QLabel* notice = nullptr;
    // The busy dialog and the copy thread of the latest device transfer;
    // null once they are gone.
    QPointer<QProgressDialog> progress_dialog;
    QPointer<WPDCopyThread> wpd_copy_worker;

    // A folder whose path the views cannot hold (view_names) is not shown:
    // the tab stays where it is and its notice says why. Relative text is
    // read in the folder shown (full_path).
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
    // Stops what the tab runs in the background before the window drops it:
    // the device listing and thumbnails, and device copies still under way.
    void shutdown();

    // The device view's "Copy to PC...": asks for a folder, then saves the
    // item's file there.
    void copy_wpd_to_pc(QStandardItem* item);
    // Copies the file `filename` of the shown device folder into `target_dir`
    // under a busy dialog; returns at once.
    void perform_wpd_copy_to_pc(const QString& filename, const QString& target_dir);
    // Copies the file `filename` of the shown device folder to a temporary
    // folder and opens it with the desktop's program for it.
    void open_wpd_file(const QString& filename);

    // Where a file named `name` is saved in `folder` without replacing
    // anything: "photo.jpg", else "photo (1).jpg", "photo (2).jpg", ...
    static QString free_destination(const QString& folder, const QString& name);

public Q_SLOTS:
    void on_double_click(const QModelIndex& index);
    void on_wpd_double_click(const QModelIndex& index);
    void on_wpd_context_menu(const QPoint& pos);

Q_SIGNALS:
    void path_changed(const QString& path);
    void open_terminal_requested(const QString& path);

private:
    struct Transfer;

    void show_in(QAbstractItemView* view, const QModelIndex& root);
    void show_notice(const QString& text);
    // True, after saying why, when the tab cannot show the local folder `path`.
    bool refuses(const QString& path);
    QStandardItem* wpd_item_at(const QModelIndex& proxy_index) const;
    std::shared_ptr<Transfer> start_transfer(const QString& filename, const QString& label, const QString& title,
                                             int minimum_duration);
    void close_transfer_dialog(const Transfer& transfer);

    // Every device copy this tab started that may still run.
    QList<QPointer<WPDCopyThread>> m_copy_threads;
};
