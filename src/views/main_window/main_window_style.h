#pragma once

#include <QString>

// Style sheets of the main window: the application-wide dark theme and the
// small sheets of single buttons.
namespace main_window_style {

// `close_image_path` is the tabs' close-button image, with "/" separators.
QString application_style_sheet(const QString& close_image_path);

QString navigation_button();
QString tool_button();
QString collapse_strip();

} // namespace main_window_style
