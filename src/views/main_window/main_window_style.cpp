/*
 * Builds the main window's look as Qt style sheet text. One function gives the theme for the whole
 * application, and three more give short sheets for single buttons. Set on a button, such a sheet
 * wins over the theme, and whatever it leaves out still comes from there. The colours are written
 * out in each sheet, so a change of the accent #005BB5 has to be made in all of them.
 */
#include "views/main_window/main_window_style.h"

namespace main_window_style {

QString application_style_sheet(const QString& close_image_path)
{
    // Between rules of equal weight the later one wins, so their order matters: a checked button
    // under the mouse stays #005BB5 because :checked follows :hover. The #aboutButton rules win by
    // their object name. The tab:last rules style the last tab, which opens a new one when
    // clicked, and tab:last:selected keeps it from looking like a selected folder tab. The
    // slider's radius of 18px is half of its 36px, which makes the handle a circle; change them
    // together.
    QString sheet = QStringLiteral(R"(
QWidget { background-color: #1e1e1e; color: #ffffff; font-family: "Segoe UI", "Arial", sans-serif; font-size: 14px; }
QPushButton { background-color: #323232; border: 1px solid #555; border-radius: 4px; padding: 6px; min-height: 20px; }
QPushButton:hover { background-color: #424242; border: 1px solid #005BB5; }
QPushButton:checked { background-color: #005BB5; border: 1px solid #005BB5; }
QPushButton:disabled { background-color: #1e1e1e; color: #555; border: 1px solid #333; }
QComboBox { background-color: #323232; border: 1px solid #555; border-radius: 4px; padding: 5px; min-height: 20px; }
QComboBox:hover { border: 1px solid #005BB5; }
QComboBox QAbstractItemView { background-color: #252525; border: 1px solid #555; selection-background-color: #444444; selection-color: #ffffff; outline: none; border-radius: 8px; }
QComboBox QAbstractItemView::item { min-height: 25px; }
QComboBox QAbstractItemView::item:selected, QComboBox QAbstractItemView::item:hover { background-color: #444444; border: 1px solid #005BB5; border-radius: 8px; color: #ffffff; }
QMenu { background-color: #252525; border: 1px solid #555; }
QMenu::item { padding: 6px 24px; background-color: transparent; color: #ffffff; }
QMenu::item:selected { background-color: #252525; border: 1px solid #005BB5; border-radius: 4px; }
QColorDialog QPushButton { min-width: 100px; }
QListWidget { background-color: #252525; border: 1px solid #555; border-radius: 4px; }
QGroupBox { border: 1px solid #1e1e1e; border-radius: 5px; margin-top: 10px; color: #ddd; }
QSlider { min-height: 32px; }
QSlider::groove:horizontal { border: 1px solid #555; height: 36px; background: #323232; margin: 0px; border-radius: 18px; }
QSlider::handle:horizontal { background: #005BB5; border: 1px solid #005BB5; width: 36px; height: 36px; margin: 0px; border-radius: 18px; }
QPushButton#aboutButton { background-color: transparent; border: none; padding: 4px 8px; color: #00BFFF; }
QPushButton#aboutButton:hover { background-color: #444444; border: none; border-radius: 4px; }
QPushButton#aboutButton:pressed { background-color: #333333; border: none; }
QToolTip { border: none; background-color: black; color: white; border-radius: 4px; padding: 5px; }
QTabWidget::pane { border: 1px solid #555; background-color: #1e1e1e; }
QTabBar::tab { background: #1e1e1e; color: #888; padding: 8px 12px; border: 1px solid #555; border-bottom: none; border-top-left-radius: 4px; border-top-right-radius: 4px; margin-right: 2px; }
QTabBar::tab:selected { background: #323232; color: white; border-bottom: 1px solid #323232; }
QTabBar::tab:hover { background: #252525; }
QTabBar::close-button { image: url(%1); subcontrol-position: right; margin-right: 5px; padding: 2px; width: 12px; height: 12px; border-radius: 2px; }
QTabBar::close-button:hover { background-color: #005BB5; border-radius: 2px; }
QTabBar::tab:last { background: transparent; border: none; margin-left: 2px; }
QTabBar::tab:last:hover { background-color: #424242; border-radius: 4px; }
QTabBar::tab:last:selected { background: transparent; border: none; }
)");
    // Fills %1 in the close-button rule, so "C:/app/close.png" becomes url(C:/app/close.png).
    // Another percent sign followed by a digit in the sheet would be taken for a place marker too.
    return sheet.arg(close_image_path);
}

// The border is transparent at rest but already 1px wide, so the content does not shift when
// hovering colours it. The disabled rule stands last to win over the hover and pressed rules.
QString navigation_button()
{
    return QStringLiteral(R"(
QPushButton { background-color: transparent; border: 1px solid transparent; border-radius: 4px; padding: 0px; }
QPushButton:hover { background-color: #424242; border: 1px solid #005BB5; }
QPushButton:pressed { background-color: #333333; }
QPushButton:disabled { background-color: transparent; border: 1px solid transparent; }
)");
}

// Zero padding replaces the theme's 6px on each side, which would take 12px from the button's
// width and height. The theme's minimum height of 20px still applies.
QString tool_button()
{
    return QStringLiteral(R"(
QPushButton { background-color: #323232; border: 1px solid #555; border-radius: 4px; padding: 0px; }
QPushButton:hover { background-color: #424242; border: 1px solid #005BB5; }
QPushButton:pressed { background-color: #333333; }
)");
}

// A minimum height of 80px replaces the theme's 20px, and a radius of 0px squares its rounded
// corners. Hovering changes only colours, so the strip keeps its size.
QString collapse_strip()
{
    return QStringLiteral(R"(
QPushButton { background-color: #252525; color: #888; border-left: 1px solid #444; border-right: 1px solid #444; font-size: 10px; padding: 0px; min-height: 80px; border-radius: 0px; }
QPushButton:hover { background-color: #333; color: #005BB5; }
)");
}

} // namespace main_window_style
