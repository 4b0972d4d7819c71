#include "platform/trash.h"

#include <QFile>

namespace platform {
namespace {

// Qt follows the freedesktop trash: the home trash for items on the home
// file system, the volume's own trash folder elsewhere, each item with its
// ".trashinfo" record. When that fails the item stays: there is no second
// route that might delete it instead.
class LinuxTrash final : public Trash {
public:
    bool move_to_trash(const QString& path) override { return QFile::moveToTrash(path); }
};

} // namespace

Trash& Trash::native()
{
    static LinuxTrash trash;
    return trash;
}

} // namespace platform
