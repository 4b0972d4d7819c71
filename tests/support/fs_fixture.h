#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <ctime>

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
// The status of what stands at `path`, links followed or, with
// link_status_of, not; the test program stops when there is nothing there.
struct stat status_of(const QString& path);
struct stat link_status_of(const QString& path);
// The path the open descriptor `fd` stands for, and that of the entry
// `name` inside the open folder `folder_fd` (both as the system resolves
// them), for file systems that test what a call reaches.
QString path_of_descriptor(int fd);
QString path_inside(int folder_fd, const QByteArray& name);

// Files named by their bytes, whatever the names hold, written and read
// without turning a name into text on the way.
void write_file_named(const QByteArray& path, const QByteArray& data);
QByteArray read_file_named(const QByteArray& path);
// Every entry below the folder `folder` by its path's bytes relative to it
// (a folder's with "/" after it), each file with its contents.
QMap<QByteArray, QByteArray> tree_named(const QByteArray& folder);

// The times of the files write_old_file_named makes, so that any later
// change to one shows.
inline constexpr time_t OLD_TIME = 1000000000;
// Writes `data` to the file `path` names, with mode 0644 and both times
// OLD_TIME.
void write_old_file_named(const QByteArray& path, const QByteArray& data);
// Every entry below the folder `folder` by its path's bytes relative to it,
// described so that a change to any of them shows: a folder as "folder", a
// link as "-> " and its target, a tar or zip archive as "archive", any other
// file as its mode, whether it changed since it was made ("old" or "new",
// from its modification time) and its contents ("644 old: text").
QMap<QByteArray, QByteArray> tree_state_named(const QByteArray& folder);

} // namespace fs_fixture
