#pragma once

#include "common/app_identity.h"
#include "services/update_check_thread.h"
#include "terminal/widget/terminal_settings.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class PluginManager;
class QActionGroup;
class QKeySequence;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSettings;
class QShortcut;
class QTabWidget;
class QToolButton;
class TerminalSession;

// The terminal pane: session tabs followed by a "+" tab that opens a new
// session, a Preferences menu (font size, font family, theme, plug-in
// folder, keyboard shortcuts) and an About box in the tab bar's corner,
// nine keyboard shortcuts, and the terminal's own settings store. Every
// session's change of folder is passed on as cwd_changed.
//
// Split over several sources: terminal_widget.cpp (construction, tabs,
// session state), terminal_widget_menu.cpp (Preferences menu and style),
// terminal_widget_actions.cpp (fonts, themes, zoom, clipboard, tab
// switching), terminal_widget_shortcuts.cpp and terminal_widget_about.cpp.
class TerminalWidget : public QWidget {
    Q_OBJECT

public:
    // `website_url` is the maker's site that the About box checks for
    // updates; tests point it at a server of their own.
    explicit TerminalWidget(const QString& start_path = QString(), QWidget* parent = nullptr,
                            const QString& website_url = QString::fromUtf8(terminal::WEBSITE_URL));
    ~TerminalWidget() override;

    // Folder of the first session when no saved tabs are reopened (empty:
    // the process's folder).
    QString start_path;
    // Most text blocks a session's output area keeps.
    int max_lines = 1000;
    QSettings* settings = nullptr;
    int font_size = terminal_settings::DEFAULT_FONT_SIZE;
    QString font_family;
    QString theme_name;
    std::unique_ptr<PluginManager> plugin_manager;

    ShortcutMap default_shortcuts;
    ShortcutMap shortcuts;
    QList<QShortcut*> shortcut_objects;

    QTabWidget* tabs = nullptr;
    QToolButton* btn_prefs = nullptr;
    QMenu* prefs_menu = nullptr;
    QActionGroup* size_group = nullptr;
    QActionGroup* font_group = nullptr;
    QActionGroup* theme_group = nullptr;
    QPushButton* btn_about = nullptr;

    // The latest About box's status line and update button, and its check.
    // A box that has closed, and a check that has ended, leave them null.
    QPointer<QLabel> update_status_label;
    QPointer<QPushButton> btn_store_update;
    QPointer<UpdateCheckThread> update_thread;
    QString website_url;

    // The current session's input line, or nullptr while the "+" page is
    // current.
    QLineEdit* input_line() const;
    // The current page as a session, or nullptr.
    TerminalSession* current_session() const;
    // Every session page, in tab order.
    QList<TerminalSession*> sessions() const;
    // Whether one of the installed shortcuts is bound to `keys`.
    bool holds_key_sequence(const QKeySequence& keys) const;

    // The font sizes of the "Font Size" menu.
    static QList<int> menu_font_sizes();

public Q_SLOTS:
    void save_session_state();
    void restore_session_state();
    void apply_styles();
    void on_tab_bar_clicked(int index);
    void add_tab(const QString& path = QString());
    void update_tab_title(TerminalSession* session, const QString& path);
    void close_tab(int index);

    void apply_shortcuts();
    void show_shortcuts_dialog();

    void open_plugins_folder();
    void next_tab();
    void prev_tab();
    void copy_selection();
    void paste_clipboard();
    void clear_terminal();
    void zoom_in();
    void zoom_out();
    void set_current_directory(const QString& path);
    void set_max_lines(int lines);
    void set_font_size(int size);
    void set_font_family(const QString& family);
    void set_theme(const QString& theme_name);

    void show_about_dialog();
    void on_update_available(const QString& latest_version, const QString& target_url,
                             const QString& release_notes);
    void on_up_to_date();
    void on_update_error(const QString& message);

Q_SIGNALS:
    void cwd_changed(const QString& path);

private:
    void setup_ui();
    void build_prefs_menu();
    void load_shortcuts();
    // Removes the close button of the "+" tab.
    void strip_plus_close_button();

    // Every check an About box started that may still run; the widget
    // waits for them when it goes.
    UpdateChecks m_update_checks;
};
