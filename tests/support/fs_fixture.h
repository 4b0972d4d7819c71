#pragma once

#include <QString>
#include <QStringList>

// Small helpers the file and archive tests share: times, modes and links
// on disk.
namespace fs_fixture {

// Sets both the access and the modification time (links followed).
void set_mtime(const QString& path, qint64 seconds);
qint64 mtime_of(const QString& path);
qint64 atime_of(const QString& path);
// The permission bits, set-ID and sticky bits included (links followed).
unsigned mode_of(const QString& path);
// A symbolic link at `link_path` storing `target`; fails the test if it
// cannot be made.
void make_link(const QString& target, const QString& link_path);

} // namespace fs_fixture
