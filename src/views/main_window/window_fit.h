#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

// How the main window fits its screen's room for windows (the screen less
// its panels) with the frame the window system puts around it.
namespace window_fit {

// The window's own size: no larger than `wanted`, nor than `room` less
// `frame`. An unknown room leaves `wanted` as it is.
QSize fitted_size(const QSize& wanted, const QMargins& frame, const QSize& room);

// Where a framed window of `frame_size` whose frame starts at `position`
// goes so that it lies inside `room`: moved only as far as it must.
QPoint fitted_position(const QPoint& position, const QSize& frame_size, const QRect& room);

} // namespace window_fit
