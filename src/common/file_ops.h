#pragma once

#include "common/name_text.h"
#include "platform/file_descriptor.h"
#include "platform/text_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>

// File operations shared by the typed commands and the file views: copying
// and moving trees, removing a tree without following links out of it,
// renaming with or without replacing, links, modes and times.
//
// Every change to the disk goes through fsops::FileSystem, which a test can
// replace (platform::ScopedOverride<fsops::FileSystem>) to make one chosen
// call fail: CI runs as root, so permissions cannot provoke failures.
namespace fsops {

// A failure of a file operation. `message` is the system's text
// ("No such file or directory"), `path` (and `other_path`) what it concerns.
// A null `path` concerns no path; an empty one is the empty path, which
// names no file and is shown as ''.
class Error : public TextError {
public:
    Error(int code, const QString& message, const QString& path = QString(),
          const QString& other_path = QString());

    // From errno: the system's text for `code`; for a path that holds a NUL,
    // which no system call was given, NameHoldsNul's reason (EINVAL).
    static Error from_errno(int code, const QString& path = QString(),
                            const QString& other_path = QString());

    int code() const { return m_code; }
    const QString& path() const { return m_path; }
    // The message, then ": '" path "'" (and " -> '" other path "'") when set:
    // the empty path too, so a command given an empty word names it.
    QString text() const;

private:
    int m_code;
    QString m_path;
    QString m_other_path;
};

// Whether an operation may replace what already stands at its destination.
// The typed commands replace as their users asked; the file views never do.
enum class ReplacePolicy { Replace, NeverReplace };

// How a tree copy treats symbolic links inside the tree: copy what they
// point to, or recreate them as links.
enum class LinkPolicy { FollowLinks, KeepLinks };

struct DirEntry {
    QString name;
};

// The system calls behind every change. Each returns 0 (or a descriptor)
// on success and -1 with errno set on failure, like the system call.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    static FileSystem& native();

    virtual int make_dir(const QByteArray& path, mode_t mode);
    virtual int unlink(const QByteArray& path);
    virtual int rename(const QByteArray& from, const QByteArray& to, bool replace);
    virtual int symlink(const QByteArray& target, const QByteArray& link_path);
    // A new name for the entry `existing` itself: a symbolic link there is
    // linked, not followed.
    virtual int hard_link(const QByteArray& existing, const QByteArray& new_path);
    // times[0] access, times[1] modification; links followed.
    virtual int set_times(const QByteArray& path, const timespec times[2]);
    // Modes and times on an open file: never through a name another user
    // could have turned into a link meanwhile. change_mode_of also takes a
    // descriptor opened with O_PATH, which names an entry without opening
    // it (never a symbolic link: that would change what it points to).
    virtual int change_mode_of(int fd, mode_t mode);
    virtual int set_times_of(int fd, const timespec times[2]);
    // Extended attributes of an open file (common/extended_attributes.h),
    // a descriptor opened with O_PATH too: fsetxattr and fremovexattr.
    virtual int set_attribute(int fd, const QByteArray& name, const QByteArray& value);
    virtual int remove_attribute(int fd, const QByteArray& name);
    virtual int open_file(const QByteArray& path, int flags, mode_t mode);
    // Copies everything from `from_fd` (at its start) to `to_fd`. Into an
    // empty regular file only the source's data is written, at its own
    // offsets: holes stay holes.
    virtual int copy_data(int from_fd, int to_fd);
    // Writes all `size` bytes at `data` to the open file `fd`, going on
    // where a write is cut short (platform::write_all).
    virtual int write_data(int fd, const void* data, size_t size);
    // Closes the descriptor `fd` of a file written, whatever the result. A
    // failure means the file system could not finish what was written:
    // network and user-space file systems put the data away only then.
    virtual int close_file(int fd);
    // The names in a folder, in the order the system lists them, without
    // "." and "..".
    virtual int list_dir(const QByteArray& path, QList<DirEntry>& entries);

    // The calls of the tree walks, each relative to an open folder, so that
    // a name swapped on the way there cannot lead them elsewhere.
    // openat; O_CLOEXEC is added.
    virtual int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode);
    // fstatat; with AT_EMPTY_PATH and an empty name, the open entry itself.
    virtual int status_at(int folder_fd, const QByteArray& name, struct stat* st, int flags);
    // unlinkat; AT_REMOVEDIR for a folder.
    virtual int remove_at(int folder_fd, const QByteArray& name, int flags);
    // renameat within one open folder; without `replace` an entry at `to`
    // is never replaced (EEXIST).
    virtual int rename_at(int folder_fd, const QByteArray& from, const QByteArray& to, bool replace);
    virtual int make_dir_at(int folder_fd, const QByteArray& name, mode_t mode);
    virtual int symlink_at(const QByteArray& target, int folder_fd, const QByteArray& name);
    // linkat of the entry `from` of one open folder as `to` in another; a
    // symbolic link there is linked, not followed.
    virtual int hard_link_at(int from_folder_fd, const QByteArray& from, int to_folder_fd, const QByteArray& to);
    // linkat for the open file `fd`, made with O_TMPFILE and so without a
    // name: it takes the name `name` in `folder_fd`. An entry there makes
    // it fail (EEXIST).
    virtual int link_open_file(int fd, int folder_fd, const QByteArray& name);
    // Calls `take(name, type)` for every entry of the open folder but "." and
    // "..", in the order the system lists them; `type` is the listing's
    // DT_ value (DT_UNKNOWN where it does not tell). -1 with errno when the
    // listing cannot be read to its end (what was read has been taken).
    using EntryReader = std::function<void(const char* name, unsigned char type)>;
    virtual int read_folder(int folder_fd, const EntryReader& take);
};

FileSystem& file_system();

// encode and decode, the text form of names: common/name_text.h.

// The permission bits the process's umask takes from new files.
mode_t current_umask();

// The name under /proc/self/fd that stands for the open descriptor `fd`: how
// the calls that refuse a descriptor opened with O_PATH reach its entry.
QByteArray descriptor_name(int fd);

// Closes `fd`, a file just written, through the seam. False, with errno
// saying why, when the close fails: what was written may be lost, and the
// file must not take a name as if it were whole.
bool close_written(platform::UniqueFd& fd);

// Finishes what was written to the open file `fd` as closing it would
// (network and user-space file systems put the data away at every close),
// by closing a duplicate through the seam, so the file stays open. False,
// with errno saying why, when that fails.
bool flush_written(int fd);

// Status reads (never through the seam: they change nothing). Text that
// names no file (it holds a NUL, see NameHoldsNul) has nothing there, and
// nothing is looked up for it.
std::optional<struct stat> status(const QString& path);   // links followed
std::optional<struct stat> link_status(const QString& path); // the entry itself
// Why a status read (links followed) finds nothing at `path`: the system's
// code (ENOENT, ENOTDIR for "f/" or "f/x" where f is a file, ...), EINVAL
// for text that names no file (NameHoldsNul); 0 when something is there.
int status_failure(const QString& path);
// The same as the commands say it: the system's text for status_failure
// ("No such file or directory" when something is there after all), or
// NameHoldsNul's reason for text that names no file.
QString missing_reason(const QString& path);
// A path that names a folder (paths::names_folder: "f/") never stands for
// a file: throws Error ENOTDIR naming `path` when no folder stands there
// (links followed), so nothing is made or written under the name "f".
void require_folder_if_named(const QString& path);
bool exists(const QString& path);      // links followed: a dangling link is missing
bool lexists(const QString& path);     // the entry itself, dangling links too
bool is_dir(const QString& path);      // links followed
bool is_symlink(const QString& path);
bool same_file(const struct stat& a, const struct stat& b);
// The stored target text of a symbolic link; throws Error.
QString read_link(const QString& path);

// The process's own folder; empty when the system cannot tell it.
QString current_dir();

// The path with every symbolic link resolved and "." and ".." applied, like
// realpath, but a missing part does not fail: the rest is appended as text.
// Relative paths are taken against the process's folder.
QString real_path(const QString& path);

// Where the entry that `path` names stands: its folder resolved as
// real_path does, then its own last name, not followed even when it is a
// link. This is the place an operation on the entry itself (replace, remove,
// make a link) acts on. A last name of "." or ".." is resolved like the rest.
QString entry_path(const QString& path);

// The names in `path`, in the order the system lists them. Throws Error.
QStringList list_dir(const QString& path);

// Creates `path` with every missing parent. An existing folder is fine;
// anything else in the way is an error. Throws Error.
void make_dirs(const QString& path);

// Removes one entry that is not a folder (a link is removed, never its target).
void remove_file(const QString& path);

// Removes the folder tree at `path`, bottom-up, folder by folder through
// open descriptors (common/open_folder.h), so nothing outside the tree can
// be reached whatever is swapped on the way. A symbolic link to a folder is
// refused; links inside the tree are removed as links and never followed; an
// entry that turns into something else meanwhile is removed as what it has
// become; entries that vanish meanwhile are skipped; the first other failure
// stops the removal (what is gone stays gone). Throws Error.
void remove_tree(const QString& path);

// Copies one file's contents (links followed), then gives the copy, through
// its open descriptor, the source's permission bits (carried_mode: a copy
// that does not have its source's owner loses the set-user-ID and
// set-group-ID bits) and access and modification times, all read from the
// source once opened. `dst` names the copy itself. With
// NeverReplace an existing entry at `dst` is an error, and the copy is made
// beside `dst` as a file without a name (PendingFile) and named only when
// complete, so a copy cut short (a full disk) leaves nothing under that
// name, nor beside it. With Replace the file at `dst` is rewritten in
// place. Copying a file onto itself, and copying anything that is not a
// regular file, are errors. Throws Error.
void copy_file(const QString& src, const QString& dst, ReplacePolicy replace);

// Makes the file `final_path` through a new file beside it, without a name
// while it is written (PendingFile): `write` fills the open descriptor, the
// file takes `mode`, and only then is it renamed over whatever file stood
// at `final_path` (a link there is replaced, not written through). So a
// failure while writing (damaged data, a full disk) leaves the old file as
// it was, and nothing beside it. A folder at `final_path` is an error
// (EISDIR), and so is a named pipe, a socket or a device ("Not a regular
// file"), which is never replaced: found before anything is written, and
// again before the rename. Throws Error, or what `write` throws.
void write_replacing(const QString& final_path, mode_t mode, const std::function<void(int fd)>& write);
// The same, writing `bytes`.
void write_replacing(const QString& final_path, mode_t mode, const QByteArray& bytes);

// A file written in an open folder before it takes a name there, so that a
// file cut short (damaged data, a full disk) never stands under any name.
// It is made with no name at all (O_TMPFILE), or, where the file system
// cannot do that, under a temporary name in the same folder; either way it
// is gone again unless it is put in place. Everything happens in the folder
// the descriptor holds, whatever its path has come to name since it was
// opened. Failures throw Error naming `shown`.
class PendingFile {
public:
    // The file is made with `mode` (less the umask, or as the folder's
    // default ACL says): 0600 for one that replaces a file and takes its
    // mode only once complete.
    PendingFile(int folder_fd, const QString& shown, mode_t mode = 0600);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The new, empty file, open for writing and reading; -1 once closed.
    int fd() const;
    // Gives the complete file `mode` and the name `name`, when nothing
    // stands there: false, and nothing changed, when something does.
    bool place_new(const QByteArray& name, mode_t mode);
    // Gives the complete file `mode` and the name `name`, replacing what
    // stands there, through a rename: what stood there stays until then. A
    // folder is never replaced (the rename refuses it).
    void place_replacing(const QByteArray& name, mode_t mode);
    // The first half of place_replacing, for a caller that checks what
    // stands at the name once the file is complete and closed: the file
    // takes a temporary name in the folder (where it has none) and is closed,
    // the close checked. What is left is the rename, which place_replacing
    // then does.
    void close_under_temporary_name();

private:
    void close_written_file();
    void close_named_new(const QByteArray& name);

    int m_folder_fd;
    QString m_shown;
    platform::UniqueFd m_fd;
    QByteArray m_temp_name; // empty while it has no name
    bool m_placed = false;
};

// A file to hold data too large to keep in memory (a download, the old
// contents of a file rewritten in place), open for reading and writing:
// made in the folder for temporary files (platform::temp_dir), private to
// its owner, and without a name, so it is gone once closed, a kill
// included. Where that file system cannot make a file without a name, it
// is made under a fresh name which is removed at once. Throws Error.
platform::UniqueFd make_scratch_file();

// Makes a new folder, private to its owner (mode 0700), named `prefix` and
// a random ending in the folder for temporary files (platform::temp_dir,
// which stands for its bytes), and returns its path. Throws Error.
QString make_temporary_folder(const QString& prefix);

// Makes a new entry (a link, say) under a temporary name in the folder of
// `final_path` with `make`, which acts like the system call it wraps on the
// name it is given, then renames it over whatever stood at `final_path` (a
// link there is replaced, not followed). So what stood there stays until
// its replacement is complete. When `make` fails, nothing has changed and
// the result is false, errno saying why. A folder at `final_path` is an
// error, found first. Throws Error.
bool make_replacing(const QString& final_path, const std::function<int(const QByteArray& temp_path)>& make);

// The same inside the open folder `folder_fd`: `make` makes the new entry
// under the temporary name it is given there, which is renamed over the
// entry `name` there; a temporary name left over is removed through the
// folder too. Failures name `shown`.
bool make_replacing_in(int folder_fd, const QByteArray& name, const QString& shown,
                       const std::function<int(const QByteArray& temp_name)>& make);

// The permission bits for `copy`, a copy of the entry `source` describes:
// the source's, less the set-user-ID and set-group-ID bits when the copy
// does not have the source's owner and group (they would grant the copy's
// owner's rights).
mode_t carried_mode(const struct stat& copy, const struct stat& source);

// Gives the open file or folder `fd`, a copy of the entry `source`
// describes, carried_mode and the source's times, through the descriptor,
// never through a name. Throws Error naming `dst`.
void give_copy_mode_and_times(int fd, const struct stat& source, const QString& dst);

// A tree copy that failed on some entries: each failure with its source,
// destination and reason. The rest of the tree was copied.
class TreeCopyError : public Error {
public:
    struct Failure {
        QString source;
        QString destination;
        QString reason;
    };
    explicit TreeCopyError(QList<Failure> failures);
    const QList<Failure>& failures() const { return m_failures; }

private:
    QList<Failure> m_failures;
};

// Throws when `dst` is the folder `src` itself or lies inside it, looking
// through links on the existing part of `dst`:
// "cannot copy a directory, 'SRC', into itself, 'DST'".
void refuse_copy_into_itself(const QString& src, const QString& dst);

// Copies the folder `src` to the new folder `dst` (created with its missing
// parents; an existing `dst` is an error and nothing is copied), folder by
// folder through open descriptors on both sides. Entries go in the order the
// system lists them; each folder of the copy stays private until it takes
// its source's mode and times, after its contents; files are copied as
// copy_file copies them. A failure on one entry does not stop the
// others: they are gathered and thrown together as TreeCopyError. A followed
// link that leads back into the folders being copied, or into the copy, is
// such a failure ("symbolic link loop") and is not entered.
void copy_tree(const QString& src, const QString& dst, LinkPolicy links);

// Renames `src` to `dst`. With NeverReplace an existing entry at `dst` makes
// it fail (EEXIST) and nothing changes.
void rename(const QString& src, const QString& dst, ReplacePolicy replace);

// Moves `src` to `dst`: into `dst` under its own name when `dst` is an
// existing folder (something of that name there is an error), else to `dst`
// itself. A rename where the system allows it; otherwise a copy (links kept
// as links; a file made as copy_file makes one with NeverReplace, named
// only when complete) and the removal of the source, which stays when the
// copy fails. A folder is never moved into itself, and a file never onto
// itself: onto another name of it (a hard link, the same name), nor a
// symbolic link onto the file it leads to ("'SRC' and 'DST' are the same
// file"). With NeverReplace nothing that exists is replaced.
void move(const QString& src, const QString& dst, ReplacePolicy replace);

// A symbolic link at `link_path` storing exactly `target`.
void make_symlink(const QString& target, const QString& link_path);
// A hard link to the entry `existing` itself (a symbolic link is not followed).
void make_hard_link(const QString& existing, const QString& new_path);
// Sets access and modification time (links followed).
void set_times(const QString& path, const timespec& atime, const timespec& mtime);
// Opens `path` for appending (creating an empty file when it is missing,
// never truncating) and sets both its times to now while it is open.
void touch_create(const QString& path);

} // namespace fsops
