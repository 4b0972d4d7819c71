#pragma once

class QPushButton;
class QWidget;

// The Quick Access sidebar of the main window and of the folder chooser,
// with the narrow strip beside it that collapses and expands it.
namespace collapsible_sidebar {

inline constexpr int WIDTH = 180;
inline constexpr int STRIP_WIDTH = 16;

// Collapsed: the strip shows ">" and the sidebar is hidden at width 0.
// Expanded: the strip shows "<" and the sidebar is shown WIDTH pixels wide.
void apply(QWidget* sidebar, QPushButton* strip, bool collapsed);

} // namespace collapsible_sidebar
