#include "views/main_window/window_fit.h"

#include <algorithm>

namespace window_fit {

QSize fitted_size(const QSize& wanted, const QMargins& frame, const QSize& room)
{
    if (!room.isValid())
        return wanted;
    const QSize inside = room.shrunkBy(frame).expandedTo(QSize(1, 1));
    return wanted.boundedTo(inside);
}

QPoint fitted_position(const QPoint& position, const QSize& frame_size, const QRect& room)
{
    if (!room.isValid())
        return position;
    // Left and top win when the frame is wider or taller than the room.
    const int x = std::max(room.left(), std::min(position.x(), room.left() + room.width() - frame_size.width()));
    const int y = std::max(room.top(), std::min(position.y(), room.top() + room.height() - frame_size.height()));
    return QPoint(x, y);
}

} // namespace window_fit
