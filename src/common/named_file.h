#pragma once

#include <QFile>
#include <QString>

#include <sys/types.h>

#include <optional>

namespace fsops {

// Opens `file` on the file `path` names, reached through the bytes
// fsops::encode gives: QFile's own conversion of a name turns a byte kept
// from a name that is not UTF-8 into another name. `mode` means what it
// means to QFile::open (WriteOnly empties the file unless Append, ReadOnly or
// NewOnly comes with it); a file made gets `create_mode` less the umask. A
// folder is refused, as QFile refuses it. The file then has no name of its
// own (fileName() is empty). Returns the system's reason when it cannot, or
// NameHoldsNul's for a path that holds a NUL.
std::optional<QString> open_named(QFile& file, const QString& path, QIODevice::OpenMode mode,
                                  mode_t create_mode = 0666);

} // namespace fsops
