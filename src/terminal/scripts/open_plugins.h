#pragma once

#include <ostream>

// A stand-alone helper for users (the open_plugins tool; the terminal's own
// "Open Plugins Folder" action is separate): makes the plug-in folders and
// shows the plug-in folder in the desktop's file manager.
namespace open_plugins_script {

inline constexpr char APP_NAME[] = "Terminal";
inline constexpr char APP_AUTHOR[] = "QuillbarrowLLC";

// Reports every step on `out`; failures are reported there too, never
// raised.
void open_plugins_folder(std::ostream& out);

} // namespace open_plugins_script
