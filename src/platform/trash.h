#pragma once

#include <QString>

namespace platform {

// The desktop's trash (the freedesktop trash on Linux). Nothing here ever
// deletes an item: what cannot go to the trash stays where it is.
class Trash {
public:
    virtual ~Trash() = default;

    // Moves the file or folder at `path` to the trash; true when it is there.
    virtual bool move_to_trash(const QString& path) = 0;

    static Trash& native();
};

} // namespace platform
