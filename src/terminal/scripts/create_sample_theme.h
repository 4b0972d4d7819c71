#pragma once

#include <ostream>

// A stand-alone helper for users (the create_sample_theme tool; the terminal
// itself never calls it): writes the sample theme "Dracula" as
// "dracula.json" into the themes folder of the terminal's plug-in folder.
namespace create_sample_theme_script {

inline constexpr char APP_NAME[] = "Terminal";
inline constexpr char APP_AUTHOR[] = "QuillbarrowLLC";

// Makes the themes folder with its parents, writes the file (replacing one
// that is there) and tells `out` where it went. Throws std::runtime_error
// when the folder or the file cannot be written.
void create_sample_theme(std::ostream& out);

} // namespace create_sample_theme_script
