#include "common/atomic_write.h"

#include "common/extended_attributes.h"
#include "common/file_ops.h"
#include "common/open_folder.h"
#include "common/paths.h"
#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString system_reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

const QString NOT_A_REGULAR_FILE = QStringLiteral("Not a regular file");

// How much of a replacement is written before the system is asked to put it
// on disk.
constexpr qint64 WRITEBACK_STEP = 1 << 20;

// Writes every byte of `bytes` to `fd` from its start.
std::optional<QString> write_from_start(int fd, const QByteArray& bytes)
{
    if (!platform::write_all_at(fd, bytes.constData(), size_t(bytes.size()), 0))
        return system_reason(errno);
    return std::nullopt;
}

// How much of a file is read at a time where it is copied: the memory a
// copy takes whatever the size of the file.
constexpr qint64 COPY_STEP = 1 << 20;

// Copies the first `length` bytes of the file `from` over the first bytes
// of the file `to`, a step at a time; stops early where `from` ends.
std::optional<QString> copy_start(int from, int to, qint64 length)
{
    if (::lseek(to, 0, SEEK_SET) != 0)
        return system_reason(errno);
    QByteArray buffer(std::min(length, COPY_STEP), Qt::Uninitialized);
    for (qint64 done = 0; done < length;) {
        const ssize_t got = ::pread(from, buffer.data(), size_t(std::min(length - done, COPY_STEP)), off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return system_reason(errno);
        if (got == 0)
            break;
        if (fsops::file_system().write_data(to, buffer.constData(), size_t(got)) != 0)
            return system_reason(errno);
        done += got;
    }
    return std::nullopt;
}

// Makes the file at `fd` hold the `size` bytes of the file `contents`,
// written into it. The old bytes the new ones cover are held first, in a
// scratch file, and put back should the writing fail; those past the new
// length are cut off only once the new ones are on disk, so they need no
// holding. Never more than a step of either file is in memory.
std::optional<QString> rewrite_contents(int fd, int contents, qint64 size)
{
    struct stat old {};
    if (::fstat(fd, &old) != 0)
        return system_reason(errno);
    const qint64 covered = std::min(qint64(old.st_size), size);
    platform::UniqueFd held;
    try {
        held = fsops::make_scratch_file();
    } catch (const fsops::Error& error) {
        return QStringLiteral("cannot hold the old contents: ") + error.message();
    }
    if (const auto fault = copy_start(fd, held.get(), covered))
        return QStringLiteral("cannot hold the old contents: ") + *fault;
    std::optional<QString> fault = copy_start(contents, fd, size);
    if (!fault && ::fsync(fd) != 0)
        fault = system_reason(errno);
    const bool cut = !fault && size < qint64(old.st_size);
    if (cut && ::ftruncate(fd, off_t(size)) != 0)
        fault = system_reason(errno);
    if (!fault) {
        // The new bytes are on disk already; only the cut is left to sync.
        if (cut && ::fsync(fd) != 0)
            return system_reason(errno);
        return std::nullopt;
    }
    std::optional<QString> lost = copy_start(held.get(), fd, covered);
    if (!lost && (::ftruncate(fd, old.st_size) != 0 || ::fsync(fd) != 0))
        lost = system_reason(errno);
    if (lost)
        *fault += QStringLiteral("; the old text could not be put back: ") + *lost;
    return fault;
}

bool same_owner(const struct stat& a, const struct stat& b)
{
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

// Gives the open file `fd` the permission bits `bits` unless it has them.
std::optional<QString> keep_mode(int fd, mode_t bits)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return system_reason(errno);
    if ((now.st_mode & 07777) != bits && fsops::file_system().change_mode_of(fd, bits) != 0)
        return QStringLiteral("cannot keep the file's permissions: ") + system_reason(errno);
    return std::nullopt;
}

// The folder `name` in the open folder `folder`, never through a link.
int open_folder_below(int folder, const QByteArray& name)
{
    return fsops::file_system().open_at(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
}

// Gives the file `to` the extended attributes and ACL of the file `from`,
// which a mode given afterwards leaves as they were. Returns why it could
// not.
std::optional<QString> carry_attributes(int from, int to)
{
    const std::optional<fsops::ExtendedAttributes> carried = fsops::ExtendedAttributes::of(from);
    if (!carried || carried->give_to(to) != 0)
        return QStringLiteral("cannot keep the file's attributes: ") + system_reason(errno);
    return std::nullopt;
}

std::function<void()>& save_hook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

const QString FILE_CHANGED_WHILE_EDITING = QStringLiteral("file changed while editing");

ScopedSaveHook::ScopedSaveHook(std::function<void()> hook)
    : m_previous(std::exchange(save_hook(), std::move(hook)))
{
}

ScopedSaveHook::~ScopedSaveHook()
{
    save_hook() = std::move(m_previous);
}

FileRewrite::FileRewrite(const QString& path, int read_fd, Sync sync, Writer writer)
    : m_path(path)
    , m_sync(sync)
    , m_writer(writer)
{
    hold(read_fd);
}

FileRewrite::~FileRewrite()
{
    drop_replacement();
}

void FileRewrite::hold(int read_fd)
{
    if (read_fd >= 0) {
        struct stat read_status {};
        if (::fstat(read_fd, &read_status) != 0) {
            m_hold_fault = system_reason(errno);
            return;
        }
        if (S_ISDIR(read_status.st_mode)) {
            m_hold_fault = system_reason(EISDIR);
            return;
        }
        // Renaming over a pipe or a device would put a file in its place.
        if (!S_ISREG(read_status.st_mode)) {
            m_hold_fault = NOT_A_REGULAR_FILE;
            return;
        }
        m_original = read_status;
        m_as_read = read_status;
        m_read = platform::UniqueFd(::fcntl(read_fd, F_DUPFD_CLOEXEC, 0));
        if (!m_read.valid()) {
            m_hold_fault = system_reason(errno);
            return;
        }
    }
    // "new/" names a folder, never a file to be made.
    if (paths::names_folder(m_path)) {
        m_hold_fault = system_reason(fsops::is_dir(m_path) ? EISDIR : ENOTDIR);
        return;
    }
    // The file a link names is the one rewritten.
    const QString target = fsops::real_path(m_path);
    m_name = fsops::encode(paths::basename(target));
    // A file still to be made may lie in folders still to be made: the
    // user may make them before saving.
    QString folder = paths::dirname(target);
    for (;;) {
        m_anchor = platform::UniqueFd(::open(fsops::encode(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (m_anchor.valid())
            break;
        const QString parent = paths::dirname(folder);
        if (m_original || (errno != ENOENT && errno != ENOTDIR) || parent == folder) {
            m_hold_fault = system_reason(errno);
            return;
        }
        m_missing_folders.prepend(fsops::encode(paths::basename(folder)));
        folder = parent;
    }
    if (m_missing_folders.isEmpty()) {
        m_folder = platform::UniqueFd(::fcntl(m_anchor.get(), F_DUPFD_CLOEXEC, 0));
        // The name and the descriptor read must agree from the start.
        m_hold_fault = m_folder.valid() ? check_unchanged() : system_reason(errno);
    }
}

std::optional<QString> FileRewrite::open_folder()
{
    platform::UniqueFd folder(::fcntl(m_anchor.get(), F_DUPFD_CLOEXEC, 0));
    for (const QByteArray& name : std::as_const(m_missing_folders)) {
        if (!folder.valid())
            break;
        folder = platform::UniqueFd(open_folder_below(folder.get(), name));
    }
    if (!folder.valid())
        return system_reason(errno);
    m_folder = std::move(folder);
    return std::nullopt;
}

bool FileRewrite::changed_since_read() const
{
    if (!m_read.valid())
        return false;
    struct stat now {};
    // What cannot be looked at may have changed.
    if (::fstat(m_read.get(), &now) != 0)
        return true;
    return now.st_size != m_as_read.st_size || now.st_mtim.tv_sec != m_as_read.st_mtim.tv_sec
        || now.st_mtim.tv_nsec != m_as_read.st_mtim.tv_nsec;
}

std::optional<QString> FileRewrite::forget_removed_file()
{
    if (!m_original)
        return std::nullopt;
    struct stat now {};
    if (fsops::file_system().status_at(m_folder.get(), m_name, &now, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return std::nullopt;
    // A folder removed keeps no new file: say so before anything is made.
    struct stat folder {};
    if (::fstat(m_folder.get(), &folder) != 0)
        return system_reason(errno);
    if (folder.st_nlink == 0)
        return system_reason(ENOENT);
    // Made again as a new file, as private as the one removed.
    m_new_file_mode = m_original->st_mode & 0777;
    m_original.reset();
    return std::nullopt;
}

std::optional<QString> FileRewrite::check_may_write()
{
    // The user's own rights on the file (its mode, its ACL, a read-only
    // mount), which a replacement made in the folder would pass by.
    if (::faccessat(m_folder.get(), m_name.constData(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return system_reason(errno);
    return std::nullopt;
}

std::optional<QString> FileRewrite::check_unchanged()
{
    struct stat now {};
    const bool present = fsops::file_system().status_at(m_folder.get(), m_name, &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!present && errno != ENOENT)
        return system_reason(errno);
    const bool same = m_original ? present && S_ISREG(now.st_mode) && fsops::same_file(now, *m_original) : !present;
    if (!same)
        return FILE_CHANGED_WHILE_EDITING;
    // Its mode and owner as they are now.
    if (present)
        m_original = now;
    return std::nullopt;
}

void FileRewrite::drop_replacement()
{
    // A replacement not put in place goes with its temporary name, if any.
    m_replacement.reset();
}

std::optional<QString> FileRewrite::prepare()
{
    drop_replacement();
    m_fd = platform::UniqueFd();
    m_staged = platform::UniqueFd();
    m_in_place = false;
    m_written = 0;
    m_writeback_started = 0;
    if (save_hook())
        save_hook()();
    if (m_hold_fault)
        return m_hold_fault;
    if (const auto fault = open_folder())
        return fault;
    if (m_writer == Writer::Editor) {
        if (const auto fault = forget_removed_file())
            return fault;
    }
    if (const auto changed = check_unchanged())
        return changed;
    if (m_writer == Writer::Editor && m_original) {
        if (const auto denied = check_may_write())
            return denied;
        // A replacement would leave the other names with the old file.
        if (m_original->st_nlink > 1)
            return prepare_staged_in_place();
    }
    const std::optional<QString> no_replacement = prepare_replacement();
    if (!no_replacement || !m_original)
        return no_replacement;
    return prepare_staged_in_place();
}

std::optional<QString> FileRewrite::prepare_staged_in_place()
{
    if (const auto fault = prepare_in_place())
        return fault;
    // The new contents wait where they cost no memory until they are
    // complete: the file keeps its old ones until then.
    try {
        m_staged = fsops::make_scratch_file();
    } catch (const fsops::Error& error) {
        m_fd = platform::UniqueFd();
        m_in_place = false;
        return QStringLiteral("cannot hold the new contents: ") + error.message();
    }
    return std::nullopt;
}

std::optional<QString> FileRewrite::prepare_replacement()
{
    try {
        // A new file is made as any other; one that replaces a file stays
        // private until it takes that file's mode.
        m_replacement.emplace(m_folder.get(), fsops::decode(m_name), m_original ? 0600 : m_new_file_mode);
    } catch (const fsops::Error& error) {
        return error.message();
    }
    if (!m_original)
        return std::nullopt;
    struct stat made {};
    if (::fstat(m_replacement->fd(), &made) != 0) {
        const int error = errno;
        drop_replacement();
        return system_reason(error);
    }
    if (!same_owner(made, *m_original)
        && ::fchown(m_replacement->fd(), m_original->st_uid, m_original->st_gid) != 0) {
        const QString reason = QStringLiteral("cannot keep the file's owner: ") + system_reason(errno);
        drop_replacement();
        return reason;
    }
    return std::nullopt;
}

std::optional<QString> FileRewrite::prepare_in_place()
{
    // Not blocking: a pipe put there meanwhile must not hold the program.
    platform::UniqueFd fd(
        fsops::file_system().open_at(m_folder.get(), m_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0));
    if (!fd.valid())
        return errno == ELOOP ? FILE_CHANGED_WHILE_EDITING : system_reason(errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return system_reason(errno);
    if (!S_ISREG(opened.st_mode) || !fsops::same_file(opened, *m_original))
        return FILE_CHANGED_WHILE_EDITING;
    m_fd = std::move(fd);
    m_in_place = true;
    return std::nullopt;
}

std::optional<QString> FileRewrite::write(const QByteArray& bytes)
{
    if (const auto fault = append(bytes))
        return fault;
    return finish();
}

std::optional<QString> FileRewrite::append(QByteArrayView piece)
{
    if (m_in_place) {
        if (!m_fd.valid() || !m_staged.valid())
            return system_reason(EBADF);
        if (fsops::file_system().write_data(m_staged.get(), piece.data(), size_t(piece.size())) != 0) {
            const QString reason = system_reason(errno);
            m_staged = platform::UniqueFd();
            return reason;
        }
        m_written += piece.size();
        return std::nullopt;
    }
    if (!m_replacement)
        return system_reason(EBADF);
    const int fd = m_replacement->fd();
    if (fsops::file_system().write_data(fd, piece.data(), size_t(piece.size())) != 0) {
        const QString reason = system_reason(errno);
        drop_replacement();
        return reason;
    }
    m_written += piece.size();
    // The disk gets to work while the rest is made, so the sync at the end
    // finds little left to wait for.
    if (m_sync == Sync::OnDisk && m_written - m_writeback_started >= WRITEBACK_STEP) {
        platform::start_writeback(fd, off_t(m_writeback_started), off_t(m_written - m_writeback_started));
        m_writeback_started = m_written;
    }
    return std::nullopt;
}

std::optional<QString> FileRewrite::finish()
{
    if (m_in_place) {
        if (!m_fd.valid() || !m_staged.valid())
            return system_reason(EBADF);
        const platform::UniqueFd staged = std::move(m_staged);
        return write_in_place(staged.get(), m_written);
    }
    if (!m_replacement)
        return system_reason(EBADF);
    return finish_replacement();
}

std::optional<QString> FileRewrite::finish_replacement()
{
    const int fd = m_replacement->fd();
    std::optional<QString> fault;
    // What the replacement refuses to carry stays with the file, which is
    // then written in place.
    std::optional<QString> refused;
    if (m_original) {
        refused = carry_attributes(m_read.get(), fd);
        // Writing clears the set-user-ID bits, and an ACL sets the group's:
        // the mode is given after both, which leaves the ACL's mask as the
        // file's was.
        if (!refused)
            fault = keep_mode(fd, m_original->st_mode & 07777);
    }
    if (!fault && !refused && m_sync == Sync::OnDisk && ::fsync(fd) != 0)
        fault = system_reason(errno);
    // Kept to read the new contents back should they have to be written in
    // place after all.
    platform::UniqueFd contents;
    if (!fault && m_original) {
        contents = platform::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (!contents.valid())
            fault = system_reason(errno);
    }
    if (!fault && refused)
        return write_in_place_instead(contents.get(), *refused);
    // Closing one of two descriptors finishes the writes all the same. (A
    // new file is closed as it takes its name.)
    if (!fault && m_original) {
        try {
            m_replacement->close_under_temporary_name();
        } catch (const fsops::Error& error) {
            fault = error.message();
        }
    }
    if (!fault)
        fault = check_unchanged();
    if (fault) {
        drop_replacement();
        return fault;
    }
    const int error = put_replacement_in_place();
    if (error == 0)
        return std::nullopt;
    if (!m_original) {
        drop_replacement();
        return error == EEXIST ? FILE_CHANGED_WHILE_EDITING : system_reason(error);
    }
    // A folder that lets the user add a file but not replace this one (the
    // sticky bit), or a file mounted on its own name (EBUSY, or EXDEV on
    // some file systems): the file may still be theirs to write.
    if (error == EPERM || error == EACCES || error == EBUSY || error == EXDEV)
        return write_in_place_instead(contents.get(), system_reason(error));
    drop_replacement();
    return system_reason(error);
}

int FileRewrite::put_replacement_in_place()
{
    try {
        if (m_original) {
            m_replacement->place_replacing(m_name, m_original->st_mode & 07777);
            return 0;
        }
        // A new file keeps the mode it was made with, and never replaces
        // one that came meanwhile.
        struct stat made {};
        if (::fstat(m_replacement->fd(), &made) != 0)
            return errno;
        return m_replacement->place_new(m_name, made.st_mode & 07777) ? 0 : EEXIST;
    } catch (const fsops::Error& error) {
        return error.code();
    }
}

std::optional<QString> FileRewrite::write_in_place_instead(int contents, const QString& reason)
{
    // `contents` keeps the replacement's bytes once it is dropped.
    drop_replacement();
    if (prepare_in_place())
        return reason;
    return write_in_place(contents, m_written);
}

std::optional<QString> FileRewrite::write_in_place(int contents, qint64 size)
{
    platform::UniqueFd fd = std::move(m_fd);
    std::optional<QString> fault = rewrite_contents(fd.get(), contents, size);
    // Writing clears the set-user-ID and set-group-ID bits.
    if (const auto mode_fault = keep_mode(fd.get(), m_original->st_mode & 07777); mode_fault && !fault)
        fault = mode_fault;
    if (!fsops::close_written(fd) && !fault)
        fault = system_reason(errno);
    return fault;
}

std::optional<QString> FileRewrite::write_derived(const QString& path, const QByteArray& bytes) const
{
    return write_derived_file(path, bytes, m_read.get());
}

std::optional<QString> write_derived_file(const QString& path, const QByteArray& bytes, int original_fd)
{
    struct stat original {};
    if (::fstat(original_fd, &original) != 0)
        return system_reason(errno);
    try {
        const fsops::EntryPlace place = fsops::place_of(path);
        struct stat there {};
        if (fsops::file_system().status_at(place.folder.fd(), place.name, &there, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(there.st_mode))
            return system_reason(EISDIR);
        fsops::PendingFile file(place.folder.fd(), path);
        if (const auto fault = write_from_start(file.fd(), bytes))
            return fault;
        struct stat made {};
        if (::fstat(file.fd(), &made) != 0)
            return system_reason(errno);
        // Owner first: a change of owner clears the set-ID bits the mode then
        // gives back, and only to a file that has its original's owner. A
        // file that cannot take the owner stays the writer's, without them.
        if (!same_owner(made, original) && ::fchown(file.fd(), original.st_uid, original.st_gid) != 0) {
            // Kept as the writer's.
        }
        // Then the ACL, which the mode given after leaves as it was.
        if (const auto refused = carry_attributes(original_fd, file.fd()))
            return refused;
        fsops::give_copy_mode_and_times(file.fd(), original, path);
        if (::fstat(file.fd(), &made) != 0)
            return system_reason(errno);
        file.place_replacing(place.name, made.st_mode & 07777);
    } catch (const fsops::NameHoldsNul&) {
        return fsops::NameHoldsNul::reason();
    } catch (const fsops::Error& error) {
        return error.message();
    }
    return std::nullopt;
}
