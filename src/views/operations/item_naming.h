#pragma once

#include <QString>
#include <QStringList>

// Names and path lists the file views' operations work out before they
// touch the disk.
namespace item_naming {

// Throws unless `folder` is a full path. No view acts in the program's own
// working folder, which no view shows: an empty folder (a view that shows
// none, as the drive list a tab falls back to when its folder is gone) or a
// relative one is refused rather than taken against it.
void require_full_path(const QString& folder);

// The path of `name` inside `folder` (paths::join), where `folder` must be
// a full path (require_full_path).
QString inside(const QString& folder, const QString& name);

// True when anything stands at `path`, a dangling link included: such a
// name is taken, since writing there could go through the link.
bool is_taken(const QString& path);

// The three below take `folder` (or the archive's) as `inside` does, and
// throw as it does.

// The name a pasted item gets in `folder` when its own name is taken there:
// "report - Copy.txt", then "report - Copy (2).txt", "(3)" and so on. A
// " - Copy" or " - Copy (n)" already ending the stem is dropped first.
QString copy_name(const QString& folder, const QString& name);

// Where a pasted item named `name` goes in `folder`: its own name when that
// is free, else copy_name.
QString paste_destination(const QString& folder, const QString& name);

// The new folder an archive is extracted into: beside the archive, named
// after it without its extension, with " (1)", " (2)"... when taken.
QString extract_folder(const QString& archive_path);

// The paths ordered by length, shortest first (ties keep their order),
// without those that lie inside another of them.
QStringList outermost(const QStringList& paths);

} // namespace item_naming
