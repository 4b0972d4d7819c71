#pragma once

#include "platform/file_descriptor.h"

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

namespace fsops {

// Why a named pipe, a socket or a device other than the null device is not
// opened.
QString not_a_regular_file();

// True for the null device, under whatever name its node stands.
bool is_null_device(const struct stat& st);

// True for a named pipe, a socket or a device: what is neither a regular
// file, a folder nor a symbolic link. A writer that puts a file in place by
// renaming never renames over one.
bool is_special_file(const struct stat& st);

// Opens the file `path` names with the open(2) `flags` (a file made gets
// `create_mode` less the umask), as everything that opens a name the user
// gave must on the window's thread: without ever waiting. A named pipe
// would hold the open until a writer or reader came, and a device may never
// end. So what stands there is looked at before it is opened, and what was
// opened is looked at again (something else may have taken the name
// between): a folder is refused (EISDIR), and so is anything but a regular
// file or the null device (not_a_regular_file, EINVAL). With O_CREAT, a
// path that names a folder ("f/") where none stands is refused (ENOTDIR):
// no file is made or written for it. The descriptor
// returned waits again as usual when read or written. Throws Error naming
// `path`, NameHoldsNul for a path that holds a NUL.
platform::UniqueFd open_without_waiting(const QString& path, int flags, mode_t create_mode = 0666);

// Opens `file` on the file `path` names, reached through the bytes
// fsops::encode gives: QFile's own conversion of a name turns a byte kept
// from a name that is not UTF-8 into another name. `mode` means what it
// means to QFile::open (WriteOnly empties the file unless Append, ReadOnly or
// NewOnly comes with it); a file made gets `create_mode` less the umask. It
// is opened as open_without_waiting opens it: a folder, a named pipe, a
// socket and every device but the null device are refused. The file then
// has no name of its own (fileName() is empty). Returns the system's reason
// when it cannot (not_a_regular_file for a special file), or NameHoldsNul's
// for a path that holds a NUL.
std::optional<QString> open_named(QFile& file, const QString& path, QIODevice::OpenMode mode,
                                  mode_t create_mode = 0666);

} // namespace fsops
