#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Replaces the contents of the file at `path` with `bytes` through a
// temporary file in the same folder that is renamed over it only once every
// byte is on disk, so a failed write (disk full, a size limit) leaves the old
// file whole. A link is written through to its target. An existing file
// keeps its permission bits and its owner; when they cannot be kept, or the
// path names something other than a regular file (a pipe, a device), the
// file is left as it was. Returns the reason on failure.
std::optional<QString> write_file_atomically(const QString& path, const QByteArray& bytes);
