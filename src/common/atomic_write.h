#pragma once

#include "common/file_ops.h"
#include "platform/file_descriptor.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>

#include <sys/stat.h>

#include <functional>
#include <optional>

// Rewrites a file the user names (sed -i, nano) with new contents, or makes
// it when it is missing.
//
// The file written is the file read. The name is resolved once, when the
// file is read: a link the user named is followed then, and no link found
// later ever is. The save works in the folder found then, through its
// descriptor, and writes only when the name still holds the file read (or,
// for a file to be made, still nothing); otherwise it is refused with
// FILE_CHANGED_WHILE_EDITING.
//
// The new contents go into a replacement file in the same folder, which has
// no name while it is written where the file system allows (so a process
// killed meanwhile leaves nothing behind), and which takes the file's name
// only once every byte is on disk, so a failed write (a full disk, a size
// limit) leaves the old file whole. An existing file keeps what it carries:
// its permission bits, its owner, its POSIX ACL and its extended
// attributes. Where no replacement can be made (a folder the user may not
// write), it cannot take all the file carries (a group the user is not in,
// an attribute it refuses), or it cannot take the file's name (a sticky
// folder, a file mounted on its own), a file the user may write is
// rewritten in place instead, through a descriptor checked to be the file
// read: the new contents wait in a scratch file until complete, the old
// ones they cover are held in another while they are written, and put
// back if the write fails; the old bytes past the new length are cut off
// last. So a save takes no more memory than a step of the copy, whatever
// the size of either. A folder, a pipe or a device is refused and left as
// it was.
class FileRewrite {
public:
    // Whether a save waits for the new contents to be on disk before they
    // take the file's name. An edit the user saves does; what a command's
    // output goes to (a redirection) need not, as a shell's does not.
    enum class Sync { OnDisk, None };

    // Whose save it is. A command that rewrites a file (sed -i) replaces it
    // as the system's own tool does, whatever its mode and its other names.
    // An editor's save is the user's own write to the file: a file with
    // more than one name is written in place, so it stays one file; a file
    // the user may not write is refused; and a file removed since it was
    // read is made again, with its permission bits.
    enum class Writer { Command, Editor };

    // To be made while the file is read: `read_fd` is the descriptor it is
    // read through (one opened with O_PATH will do), or -1 when there is no
    // file yet; a copy of it is kept to read what the file carries. What
    // goes wrong here is reported by prepare, but a path that holds a NUL,
    // which names no file, throws fsops::NameHoldsNul.
    FileRewrite(const QString& path, int read_fd, Sync sync = Sync::OnDisk, Writer writer = Writer::Command);
    ~FileRewrite();
    FileRewrite(const FileRewrite&) = delete;
    FileRewrite& operator=(const FileRewrite&) = delete;

    // Checks that the file can be rewritten and that its name still holds
    // the file read, and gets ready to write it, changing nothing the user
    // sees. Returns the reason it cannot. After a failure it may be called
    // again (the user saves once more).
    std::optional<QString> prepare();

    // The file as prepare found it; none for a file still to be made.
    const std::optional<struct stat>& original() const { return m_original; }

    // Whether the file read was written since (through any of its names):
    // its size or its modification time is not what it was when read.
    bool changed_since_read() const;

    // Writes `bytes` as the file's contents; prepare must have succeeded.
    // Returns the reason on failure.
    std::optional<QString> write(const QByteArray& bytes);

    // The same a piece at a time, for contents too large to hold twice:
    // each append adds to what the pieces before it wrote, finish puts the
    // whole in place. After a failed append the save is over (finish
    // refuses); the file is left as it was.
    std::optional<QString> append(QByteArrayView piece);
    std::optional<QString> finish();

    // Puts a copy of the file read, holding `bytes`, under the name `path`
    // derived from it (a backup), as write_derived_file does.
    std::optional<QString> write_derived(const QString& path, const QByteArray& bytes) const;

private:
    void hold(int read_fd);
    std::optional<QString> open_folder();
    std::optional<QString> check_unchanged();
    std::optional<QString> forget_removed_file();
    std::optional<QString> check_may_write();
    std::optional<QString> prepare_replacement();
    std::optional<QString> prepare_in_place();
    // The in-place rewrite, with a scratch file to take the new contents
    // until they are complete.
    std::optional<QString> prepare_staged_in_place();
    std::optional<QString> finish_replacement();
    // Puts the replacement, complete and closed, in place: 0, or the error.
    int put_replacement_in_place();
    // Writes what the replacement at `contents` holds into the file itself
    // instead; `reason` is why, said when that cannot be done either.
    std::optional<QString> write_in_place_instead(int contents, const QString& reason);
    // Writes the `size` bytes of the file `contents` into the file itself.
    std::optional<QString> write_in_place(int contents, qint64 size);
    void drop_replacement();

    QString m_path;
    Sync m_sync;
    Writer m_writer;
    // What the name resolved to when the file was read: the nearest folder
    // that existed, the folders below it still missing then, and the
    // file's own name.
    platform::UniqueFd m_anchor;
    QByteArrayList m_missing_folders;
    QByteArray m_name;
    std::optional<QString> m_hold_fault;
    std::optional<struct stat> m_original;
    // The file read, to read what it carries.
    platform::UniqueFd m_read;
    // Its size and times when read.
    struct stat m_as_read {};
    // The permission bits of a file to be made.
    mode_t m_new_file_mode = 0666;

    // The state of one save.
    platform::UniqueFd m_folder;
    std::optional<fsops::PendingFile> m_replacement;
    // The file itself, written in place.
    platform::UniqueFd m_fd;
    bool m_in_place = false;
    // Written to the replacement so far, and how much of it the system was
    // asked to start putting on disk.
    qint64 m_written = 0;
    qint64 m_writeback_started = 0;
    // What an in-place save will write, held in a scratch file until
    // finish: the old contents stay whole until the new ones are complete.
    platform::UniqueFd m_staged;
};

// Why a save is refused when the name no longer holds the file read.
extern const QString FILE_CHANGED_WHILE_EDITING;

// For tests: while one lives, its hook runs as each rewrite begins to save,
// after the file was read: the moment another user's swap would fall into.
class ScopedSaveHook {
public:
    explicit ScopedSaveHook(std::function<void()> hook);
    ~ScopedSaveHook();
    ScopedSaveHook(const ScopedSaveHook&) = delete;
    ScopedSaveHook& operator=(const ScopedSaveHook&) = delete;

private:
    std::function<void()> m_previous;
};

// Puts a new file holding `bytes` under the name `path`, a name derived from
// the user's file open at `original_fd` (a backup): whatever entry stands
// there is replaced, a link included, and never written through. The file
// is made in the same folder, without a name where the file system allows,
// and renamed over the name once complete. It takes the owner, permission
// bits, POSIX ACL, extended attributes and times of the original; when it
// cannot keep the owner it stays the writer's and loses the set-user-ID and
// set-group-ID bits. An ACL or attribute it refuses fails it: a backup
// never grants more than its original. Returns the reason on failure,
// leaving the name as it was.
std::optional<QString> write_derived_file(const QString& path, const QByteArray& bytes, int original_fd);
