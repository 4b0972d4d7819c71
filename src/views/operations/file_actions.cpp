#include "views/operations/file_actions.h"

#include "common/file_ops.h"
#include "platform/file_descriptor.h"
#include "views/operations/item_naming.h"

#include <cerrno>

#include <fcntl.h>

namespace file_actions {

void copy_item(const QString& src, const QString& dst)
{
    if (item_naming::is_taken(dst))
        throw fsops::Error::from_errno(EEXIST, dst);
    if (fsops::is_dir(src)) {
        fsops::refuse_copy_into_itself(src, dst);
        fsops::copy_tree(src, dst, fsops::LinkPolicy::FollowLinks);
    } else {
        fsops::copy_file(src, dst, fsops::ReplacePolicy::NeverReplace);
    }
}

void move_item(const QString& src, const QString& dst)
{
    // The shared move puts an item inside a folder that stands at its
    // destination; here the destination is the item's own new path, so
    // anything there already ends the move.
    if (item_naming::is_taken(dst))
        throw fsops::Error::from_errno(EEXIST, dst);
    fsops::move(src, dst, fsops::ReplacePolicy::NeverReplace);
}

void create_file(const QString& path)
{
    platform::UniqueFd file(
        fsops::file_system().open_file(fsops::encode(path), O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!file.valid())
        throw fsops::Error::from_errno(errno, path);
}

void remove_item(const QString& path)
{
    if (fsops::is_dir(path) && !fsops::is_symlink(path))
        fsops::remove_tree(path);
    else
        fsops::remove_file(path);
}

} // namespace file_actions
