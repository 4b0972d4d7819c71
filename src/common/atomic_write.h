#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Replaces the contents of the file at `path` with `bytes` through a
// temporary file in the same folder that is renamed over it only once every
// byte is on disk, so a failed write (disk full, a size limit) leaves the old
// file whole. A link is written through to its target; an existing file
// keeps its permissions. Returns the reason on failure.
std::optional<QString> write_file_atomically(const QString& path, const QByteArray& bytes);
