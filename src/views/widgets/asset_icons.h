#pragma once

#include <QString>

class QPushButton;

// The program's drawn icons, in "assets/icons" beside the executable.
namespace asset_icons {

// The full path of the icon file `file_name`; the file may be missing.
QString path(const char* file_name);

// Gives `button` the icon of `file_name`, or `fallback_text` when that file
// is missing. A disabled button shows its icon faded: the drawn icons are
// light on a dark background, and the toolkit's own disabled form of a light
// picture is just as light, so Back and Forward would look usable when they
// are not.
void set_icon_or_text(QPushButton* button, const char* file_name, const QString& fallback_text);

} // namespace asset_icons
