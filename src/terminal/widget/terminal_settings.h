#pragma once

#include "terminal/ordered_map.h"

#include <QString>
#include <QVariant>

class QObject;
class QSettings;

// The terminal's own settings store (organisation "Quillbarrow LLC",
// application "Terminal"), separate from the file manager's: its keys, their
// defaults and the shortcut map kept in it.
namespace terminal_settings {

inline constexpr char FONT_SIZE[] = "font_size";
inline constexpr char FONT_FAMILY[] = "font_family";
inline constexpr char THEME_NAME[] = "theme_name";
inline constexpr char SHORTCUTS[] = "shortcuts";
inline constexpr char OPEN_TABS[] = "open_tabs";
inline constexpr char CURRENT_TAB_INDEX[] = "current_tab_index";
// The nano editor's window geometry, in the toolkit's own serialised form.
inline constexpr char NANO_GEOMETRY[] = "nano_geometry";

inline constexpr int DEFAULT_FONT_SIZE = 12;

// The store, as a child of `parent`.
QSettings* open(QObject* parent);

int font_size(const QSettings& settings);
QString font_family(const QSettings& settings);
QString theme_name(const QSettings& settings);

// The folders of the saved session tabs, or an empty list when the stored
// value is absent or no list. (A list of one folder comes back from the
// store as plain text; it counts as that one folder.)
QStringList open_tabs(const QSettings& settings);

// A folder as the store keeps it: its text, or, when the text holds a byte
// kept from a name that is not UTF-8 (which the store would cut or change),
// the name's bytes.
QVariant folder_setting(const QString& folder);
QString folder_from_setting(const QVariant& stored);

} // namespace terminal_settings

// Action key to key text, in the order the actions are listed and installed.
using ShortcutMap = OrderedMap<QString>;

namespace terminal_shortcuts {

// A fresh copy of the nine default bindings, in their fixed order.
ShortcutMap defaults();

// The stored shortcut map as the widget uses it: the defaults when nothing
// or no map is stored, else the stored map unchanged, its known actions in
// the defaults' order, then any others. An old "Ctrl++" zoom-in binding
// becomes "Ctrl+="; `rewritten` then says the store needs the corrected map.
ShortcutMap from_setting(const QVariant& stored, bool* rewritten);

QVariant to_setting(const ShortcutMap& shortcuts);

// The text a user reads for an action key: "zoom_in" -> "Zoom In".
QString action_label(const QString& action_key);

} // namespace terminal_shortcuts
