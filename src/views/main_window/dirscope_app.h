#pragma once

#include "devices/thumbnail_file_system_model.h"
#include "devices/usb_detector.h"
#include "devices/usb_eject_thread.h"
#include "services/update_check_thread.h"
#include "views/main_window/view_prefs.h"

#include "common/app_identity.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>

#include <optional>

class BrowserTab;
class QAIAssistantManager;
class QBoxLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSettings;
class QShortcut;
class QSplitter;
class QTabWidget;
class QVBoxLayout;
class TerminalPane;

// The file manager's main window: sidebar, toolbar, tabs and the terminal
// pane below them.
class DirscopeApp : public QMainWindow {
    Q_OBJECT

public:
    // `website_url` is the maker's site that the About box checks for
    // updates; tests point it at a server of their own.
    explicit DirscopeApp(const QString& website_url = QString::fromUtf8(dirscope::WEBSITE_URL));
    ~DirscopeApp() override;

    // State of the window.
    QString log_dir;
    QSettings* settings = nullptr;
    bool sidebar_minimized = false;
    SharedViewPrefs view_prefs;
    // The one file-system model every tab shows, owned by the window. Its
    // workers run from the constructor until the close handler shuts them down.
    ThumbnailFileSystemModel* model = nullptr;
    // The assistant; made only in builds with the assistant enabled.
    QAIAssistantManager* qai_manager = nullptr;
    // Finds removable drives and portable devices from the end of the
    // constructor until the close handler stops it.
    USBDetector* usb_detector = nullptr;

    // Widgets built by setup_ui, in the order it creates them.
    QWidget* main_widget = nullptr;
    QBoxLayout* main_layout = nullptr;
    QWidget* sidebar_container = nullptr;
    QBoxLayout* sidebar_layout = nullptr;
    QLabel* sidebar_label = nullptr;
    QListWidget* note_list = nullptr;
    QPushButton* btn_remove_quick = nullptr;
    QPushButton* btn_toggle_sidebar = nullptr;
    QWidget* content_container = nullptr;
    QVBoxLayout* content_layout = nullptr;
    QWidget* toolbar_widget = nullptr;
    QGridLayout* toolbar_layout = nullptr;
    QPushButton* btn_back = nullptr;
    QPushButton* btn_forward = nullptr;
    QPushButton* btn_up = nullptr;
    QPushButton* btn_home = nullptr;
    QLineEdit* address_bar = nullptr;
    QLineEdit* search_bar = nullptr;
    QPushButton* btn_add_quick = nullptr;
    QPushButton* btn_qai = nullptr;
    QPushButton* btn_prefs = nullptr;
    QPushButton* btn_terminal = nullptr;
    QPushButton* btn_about = nullptr;
    QShortcut* shortcut_toggle_hidden = nullptr;
    QShortcut* shortcut_new_tab = nullptr;
    QShortcut* shortcut_close_tab = nullptr;
    QTabWidget* tabs = nullptr;
    TerminalPane* terminal = nullptr;
    QSplitter* splitter = nullptr;

    // The latest About box's status line and update button, and its check;
    // null once that box has closed or the check has ended.
    QPointer<QLabel> update_status_label;
    QPointer<QPushButton> btn_store_update;
    QPointer<UpdateCheckThread> update_thread;
    // The busy dialog and the thread of the latest eject; null once gone.
    QPointer<QProgressDialog> progress_dialog;
    QPointer<USBEjectThread> eject_thread;
    QString website_url;

    void apply_dark_theme();
    void setup_ui();

    // The current tab's view, or nullptr when the "+" page is current.
    QWidget* get_active_view() const;

    // The assistant's context: the address bar's folder and the names the
    // shared model holds in it. `include_text` changes nothing.
    QJsonObject get_qai_context(bool include_text = true) const;
    // Carries out a pipeline of the assistant's actions, in order, each
    // finished before the next. Throws std::runtime_error for a pipeline it
    // cannot read (not a list of maps, a parameters value that is not a map,
    // a clipboard action without a file view); what ran before stays done.
    void execute_qai_pipeline(const QJsonValue& pipeline);

public Q_SLOTS:
    void toggle_sidebar();

    // Tabs and navigation.
    void on_tab_bar_clicked(int index);
    void add_new_tab(const QString& path = QString());
    void close_tab(int index);
    void close_current_tab();
    void on_tab_changed(int index);
    void on_tab_path_changed(const QString& path);
    void navigate_to(const QString& path);
    void update_view(const QString& path);
    void on_search_changed(const QString& text);
    void update_nav_buttons();
    void navigate_to_address();
    // The terminal pane's folder changed: the current tab follows.
    void on_terminal_cwd_changed(const QString& path);
    void go_back();
    void go_forward();
    void go_up();
    void go_home();
    void toggle_hidden_files(std::optional<bool> force_state = std::nullopt);

    // Sidebar and Quick Access.
    void on_sidebar_click(QListWidgetItem* item);
    void on_sidebar_selection_changed();
    void add_to_quick_access();
    void remove_from_quick_access();
    void load_quick_access_items();
    void save_quick_access_items();

    // Drives and devices in the sidebar.
    void add_usb_device(const QString& path, const QString& name, const QString& dev_type);
    void remove_usb_device(const QString& path);
    void eject_usb_device(const QString& path);
    void on_eject_complete(bool success, const QString& message);
    void on_eject_cancel();

    // Terminal pane.
    void apply_terminal_height();
    void toggle_terminal();
    void open_terminal_at(const QString& path);

    // Preferences dialog.
    void show_preferences();

    // Assistant dialog.
    void open_qai_dialog();

    // About box and its update check.
    void show_about_dialog();
    void on_update_available(const QString& latest_version, const QString& target_url,
                             const QString& release_notes);
    void on_up_to_date();
    void on_update_error(const QString& err);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The frame the window system puts around the window, as far as it has
    // told it: nothing before it has framed the window.
    QMargins frame_margins() const;
    // Shrinks (and, once shown, moves) the window so that it lies, frame and
    // all, inside its screen's room for windows (a window beyond any screen
    // cannot even be drawn); a maximised or full-screen one is the window
    // system's to place.
    void fit_to_screen();
    // Fits the window again once the window system tells a frame other than
    // the one it was last fitted with (an X11 window manager does so only
    // after it has framed the shown window).
    void fit_when_the_frame_changes();
    QPushButton* make_toolbar_button(const QString& tooltip, const QString& style_sheet, const char* icon_file,
                                     const QString& fallback_text);
    void create_terminal();
    void restore_tabs();
    void start_terminal();
    BrowserTab* current_browser_tab() const;
    // The address bar's text as a full path: a relative text read in the
    // current tab's folder (at home without one), as Return reads it; a
    // full path as typed. Empty when the bar is.
    QString address_folder() const;
    void run_qai_command(const QJsonObject& command, const QString& start_folder);
    // Ctrl+T and Ctrl+W belong to the terminal pane while it holds the
    // focus and binds them itself, and to the window everywhere else.
    void update_shortcut_owner(QWidget* now);

    // Every check an About box started that may still run; the window
    // waits for them when it goes.
    UpdateChecks m_update_checks;
    // Every eject started that may still run, likewise.
    QList<QPointer<USBEjectThread>> m_eject_threads;
    // The frame the window was last fitted with; none yet at first.
    std::optional<QMargins> m_fitted_frame;
};
