#pragma once

#include <QString>

// How the views read a folder's text: every folder a tab, a view, the folder
// chooser, the terminal pane or the saved tabs hold is a full path, never
// text taken against the program's working folder, which no view shows.
namespace folder_text {

// A text beginning with "wpd://" names a folder on a portable device.
bool is_device_path(const QString& text);

// The folder `text` names when it is read in the folder `shown` (a full
// path): relative text is taken inside `shown`, and "." and ".." parts are
// resolved as text, as paths::normalize does. A device path stays as it is;
// relative text in a device folder is read inside that folder, and gives
// nothing (an empty text) where it climbs above the device itself.
QString full_path(const QString& text, const QString& shown);

// `text` kept as it stands where it is a full path or a device path, and
// otherwise full_path(text, shown): for text that is kept, as typed or
// stored, rather than gone to.
QString as_full_path(const QString& text, const QString& shown);

} // namespace folder_text
