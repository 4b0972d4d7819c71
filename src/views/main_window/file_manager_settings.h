#pragma once

#include <QSettings>
#include <QSize>
#include <QString>

// The file manager's settings store (organisation "Quillbarrow LLC",
// application "Dirscope") and the names and defaults of its keys.
namespace fm_settings {

inline constexpr char WINDOW_SIZE[] = "window_size";
inline constexpr char SIDEBAR_MINIMIZED[] = "sidebar_minimized";
inline constexpr char VIEW_PREFS[] = "view_prefs";
inline constexpr char QUICK_ACCESS_ITEMS[] = "quick_access_items";
inline constexpr char OPEN_TABS[] = "open_tabs";
inline constexpr char LAST_DIRECTORY[] = "last_directory";
inline constexpr char ACTIVE_TAB_INDEX[] = "active_tab_index";
inline constexpr char TERMINAL_VISIBLE[] = "terminal_visible";
inline constexpr char TERMINAL_MAX_LINES[] = "terminal_max_lines";
inline constexpr char TERMINAL_INITIAL_ROWS[] = "terminal_initial_rows";
inline constexpr char CONFIRM_DELETE[] = "confirm_delete";

inline const QSize DEFAULT_WINDOW_SIZE(900, 600);
inline constexpr int DEFAULT_TERMINAL_MAX_LINES = 1000;
inline constexpr int DEFAULT_TERMINAL_INITIAL_ROWS = 15;

// A new handle on the file manager's store. Handles share one file.
QSettings* open(QObject* parent = nullptr);

// The stored window size, or the default when none is stored. The window
// fits it to its screen.
QSize window_size(const QSettings& settings);
bool sidebar_minimized(const QSettings& settings);
bool terminal_visible(const QSettings& settings);
int terminal_max_lines(const QSettings& settings);
int terminal_initial_rows(const QSettings& settings);
bool confirm_delete(const QSettings& settings);
int active_tab_index(const QSettings& settings);

} // namespace fm_settings
