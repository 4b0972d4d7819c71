// The Preferences menu and the pane's style sheet.

#include "terminal/widget/terminal_widget.h"

#include "terminal/plugin_manager.h"
#include "terminal/widget/font_menu.h"
#include "terminal/widget/terminal_assets.h"

#include <QAction>
#include <QActionGroup>
#include <QFontDatabase>
#include <QMenu>

// The sizes on offer, not the only ones possible: zooming steps by 2 and can land between them,
// for example from 20 to 22.
QList<int> TerminalWidget::menu_font_sizes()
{
    return {10, 11, 12, 13, 14, 16, 18, 20, 24, 28, 32, 36, 48, 64};
}

// Builds the menu from the state at the time of the call. font_size, font_family, theme_name and
// plugin_manager must be set before, since the entries and their check marks are read from them
// here. A choice in one of the three submenus leads to the matching setter, which stores it and
// updates the open sessions.
void TerminalWidget::build_prefs_menu()
{
    prefs_menu = new QMenu(this);

    QMenu* size_menu = prefs_menu->addMenu(QStringLiteral("Font Size"));
    // An exclusive group lets Qt keep a single entry checked: picking one unchecks the one before.
    // When font_size is not in the list, as with 22, no entry starts out checked.
    size_group = new QActionGroup(this);
    size_group->setExclusive(true);
    for (const int size : menu_font_sizes()) {
        QAction* action = size_menu->addAction(QString::number(size) + QStringLiteral("px"));
        action->setCheckable(true);
        action->setChecked(size == font_size);
        size_group->addAction(action);
        // The size is captured by value because the loop variable is gone when the action fires.
        // Qt sends triggered for a user's choice and not for setChecked, so marking the current
        // entry stores nothing.
        connect(action, &QAction::triggered, this, [this, size] { set_font_size(size); });
    }

    QMenu* family_menu = prefs_menu->addMenu(QStringLiteral("Font Family"));
    font_group = new QActionGroup(this);
    font_group->setExclusive(true);
    // System fonts and plug-in fonts go into one list. The current family is worked out against
    // that same list, so the mark can be set by comparing names.
    const QStringList families = font_menu::entries(QFontDatabase::families(), plugin_manager->get_custom_fonts());
    const QString current = font_menu::current_family(font_family, families);
    for (const QString& family : families) {
        QAction* action = family_menu->addAction(font_menu::label(family));
        action->setCheckable(true);
        // The comparison uses the cleaned name, while the menu shows the label and set_font_family
        // gets the entry as listed; the three forms must not be swapped.
        action->setChecked(font_menu::cleaned(family) == current);
        font_group->addAction(action);
        connect(action, &QAction::triggered, this, [this, family] { set_font_family(family); });
    }

    QMenu* theme_menu = prefs_menu->addMenu(QStringLiteral("Theme"));
    theme_group = new QActionGroup(this);
    theme_group->setExclusive(true);
    // Themes are matched by name, the same key that get_theme and the settings use, so a stored
    // name that no theme has leaves this group without a check mark.
    for (const QString& name : plugin_manager->get_theme_names()) {
        QAction* action = theme_menu->addAction(name);
        action->setCheckable(true);
        action->setChecked(name == theme_name);
        theme_group->addAction(action);
        connect(action, &QAction::triggered, this, [this, name] { set_theme(name); });
    }

    prefs_menu->addSeparator();
    QAction* plugins = prefs_menu->addAction(QStringLiteral("Open Plugins Folder"));
    connect(plugins, &QAction::triggered, this, &TerminalWidget::open_plugins_folder);
    QAction* keys = prefs_menu->addAction(QStringLiteral("Keyboard Shortcuts"));
    connect(keys, &QAction::triggered, this, &TerminalWidget::show_shortcuts_dialog);
}

// Builds the whole sheet anew from theme_name, so it has to run again when the theme changes, as
// set_theme makes it do.
void TerminalWidget::apply_styles()
{
    // A backslash starts an escape in a style sheet, so a Windows path would be misread inside
    // url(); forward slashes work there too.
    const QString icon = terminal::asset_path({"assets", "icons", "custom_close.png"}).replace(QLatin1Char('\\'),
                                                                                              QLatin1Char('/'));
    // Fallback for the selected tab when theme_name matches no theme or the theme gives no
    // background.
    QString bg = QStringLiteral("#323232");
    if (const ThemeRecord* record = plugin_manager->get_theme(theme_name); record && !record->bg.isEmpty())
        bg = record->bg;

    // %1 is the background of the selected tab and %2 the close button's image; the other colours
    // stay the same whatever the theme. The tab:last rules are for the "+" tab and stand after the
    // general tab rules because the later of two equally specific rules wins.
    const QString sheet = QStringLiteral(R"(
QWidget { background-color: #1e1e1e; border: none; color: #ffffff; font-family: "Segoe UI", "Arial", "Liberation Sans", "DejaVu Sans", sans-serif; font-size: 14px; }
QToolTip { background-color: #000000; color: #ffffff; border: none; border-radius: 0px; padding: 2px; }
QTabWidget { border: none; padding: 0px; margin: 0px; background-color: #1e1e1e; }
QTabWidget::right-corner { background-color: #1e1e1e; border: none; }
QWidget#cornerWidget { border: none; background-color: #1e1e1e; }
QTabWidget::tab-bar { border: none; left: 0; }
QTabBar { background: #1e1e1e; border: none; min-height: 30px; qproperty-drawBase: 0; }
QTabWidget::pane { border: 0px; background-color: #1e1e1e; top: 0px; }
QTabBar::tab { background: #1e1e1e; color: #888; padding: 4px 12px; height: 30px; border: 1px solid #1e1e1e; border-bottom: none; border-top-left-radius: 4px; border-top-right-radius: 4px; margin-right: 2px; margin-top: 0px; }
QTabBar::tab:selected { background: %1; color: white; border-left: 1px solid %1; border-top: 1px solid %1; border-right: 1px solid %1; border-bottom: 1px solid %1; border-top-left-radius: 4px; border-top-right-radius: 4px; }
QTabBar::tab:hover { background: #252525; }
QTabBar::close-button { image: url(%2); subcontrol-position: right; margin-right: 5px; padding: 2px; width: 12px; height: 12px; border-radius: 2px; }
QTabBar::close-button:hover { background-color: #550000; border: 1px solid #aa0000; border-radius: 2px; }
QTabBar QToolButton { background-color: #1e1e1e; padding: 0px; margin: 0px; border: 1px solid transparent; border-radius: 0px; }
QTabBar QToolButton:hover { background-color: #444444; border: 1px solid #007AFF; border-radius: 4px; }
QTabBar QToolButton:pressed { background-color: #333333; border: 1px solid #1e1e1e; border-radius: 4px; }
QTabBar::tab:last { background: transparent; border: none; margin-left: 2px; }
QTabBar::tab:last:hover { background-color: #424242; border-radius: 4px; }
QTabBar::tab:last:selected { background: transparent; border: none; }
QPushButton#aboutButton { background-color: transparent; padding: 4px 12px; height: 30px; color: #00BFFF; margin-right: 5px; border: 1px solid transparent; }
QPushButton#aboutButton:hover { background-color: #444444; border: #007AFF solid 1px; border-radius: 4px; }
QPushButton#aboutButton:pressed { background-color: #333333; border: none; }
QToolButton#prefsButton { background-color: transparent; padding: 0px; margin-left: 4px; color: #cccccc; width: 30px; height: 30px; border: 1px solid #1e1e1e; border-radius: 0px; }
QToolButton#prefsButton:hover { background-color: #444444; border: 1px solid #007AFF; border-radius: 4px; }
QToolButton#prefsButton:pressed { background-color: #333333; border: 1px solid #1e1e1e; border-radius: 4px; }
QToolButton#prefsButton::menu-indicator { image: none; width: 0px; }
QMenu { background-color: #252525; border: 1px solid #1e1e1e; }
QMenu::item { padding: 6px 32px 6px 32px; background-color: transparent; color: #ffffff; }
QMenu::item:selected { background-color: #333333; border: 1px solid #007AFF; border-radius: 4px; }
QMenu::indicator { left: 8px; width: 16px; height: 16px; }
QScrollBar:vertical { border: none; background: #1e1e1e; width: 12px; margin: 0px; }
QScrollBar::handle:vertical { background: #444; min-height: 20px; border-radius: 6px; }
QScrollBar::handle:vertical:hover { background: #555; }
QScrollBar:horizontal { border: none; background: #1e1e1e; height: 12px; margin: 0px; }
QScrollBar::handle:horizontal { background: #444; min-width: 20px; border-radius: 6px; }
QScrollBar::handle:horizontal:hover { background: #555; }
QScrollBar::add-line, QScrollBar::sub-line { border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)");
    // One pass, so a folder name in the icon's path is never mistaken for a
    // placeholder.
    setStyleSheet(sheet.trimmed().arg(bg, icon));
}
