#pragma once

#include <QString>

// The file-system steps of the file views' operations, over the shared file
// operations with the policy that never replaces an existing item. Each
// throws fsops::Error with the system's reason.
namespace file_actions {

// Copies `src` to the free path `dst`: a folder with everything in it
// (linked items by their content), a file with its mode and times. A folder
// is never copied into itself or below itself.
void copy_item(const QString& src, const QString& dst);

// Moves `src` to exactly `dst`, which must be free: a rename where the
// system allows it, else a copy and the removal of the source.
void move_item(const QString& src, const QString& dst);

// Makes the empty file `path` where nothing stands, not even a dangling
// link, so no file is ever emptied or written through a link.
void create_file(const QString& path);

// Removes the file or folder tree at `path`.
void remove_item(const QString& path);

} // namespace file_actions
