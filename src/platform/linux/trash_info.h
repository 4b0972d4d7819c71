#pragma once

#include <QByteArray>
#include <QDateTime>

// The ".trashinfo" record that the freedesktop.org trash keeps beside each
// trashed item, so that any desktop can put the item back where it was.
namespace platform::trash_info {

// `path` (the bytes of a file path) as a record's Path= value: every byte
// but the unreserved characters (letters, digits, "-", ".", "_", "~") and
// "/" written as %XX, so a "%" or a line end in a name stays part of it.
QByteArray encoded_path(const QByteArray& path);

// The whole record for an item that was at `path` (absolute for the home
// trash, relative to the top folder for a trash on another file system) and
// went to the trash at `when`, in local time.
QByteArray record(const QByteArray& path, const QDateTime& when);

} // namespace platform::trash_info
