#pragma once

#include "views/main_window/view_prefs.h"

#include <QMainWindow>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSettings;
class QShortcut;
class QSplitter;
class QTabWidget;
class QVBoxLayout;

// The file manager's main window: sidebar, toolbar, tabs and the terminal
// pane below them.
class DirscopeApp : public QMainWindow {
    Q_OBJECT

public:
    DirscopeApp();
    ~DirscopeApp() override;

    // State of the window.
    QString log_dir;
    QSettings* settings = nullptr;
    bool sidebar_minimized = false;
    SharedViewPrefs view_prefs;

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
    QWidget* terminal = nullptr;
    QSplitter* splitter = nullptr;

    void apply_dark_theme();
    void setup_ui();

public Q_SLOTS:
    void toggle_sidebar();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* make_toolbar_button(const QString& tooltip, const QString& style_sheet, const char* icon_file,
                                     const QString& fallback_text);
    void apply_sidebar_width();
    void restore_tabs();
};
