#include "common/file_ops.h"

#include "common/named_file.h"
#include "common/open_folder.h"
#include "common/paths.h"
#include "platform/file_descriptor.h"
#include "platform/service.h"
#include "platform/user_folders.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

namespace fsops {

// ---------------------------------------------------------------- errors

Error::Error(int code, const QString& message, const QString& path, const QString& other_path)
    : TextError(message)
    , m_code(code)
    , m_path(path)
    , m_other_path(other_path)
{
}

Error Error::from_errno(int code, const QString& path, const QString& other_path)
{
    // Nothing was looked up for text that names no file (see NameHoldsNul):
    // whatever a caller concluded from that, this is the reason.
    if (path.contains(QChar(u'\0')) || other_path.contains(QChar(u'\0')))
        return Error(EINVAL, NameHoldsNul::reason(), path, other_path);
    return Error(code, QString::fromLocal8Bit(std::strerror(code)), path, other_path);
}

QString Error::text() const
{
    QString result = message();
    if (!m_path.isNull())
        result += QStringLiteral(": '") + m_path + QLatin1Char('\'');
    if (!m_other_path.isEmpty())
        result += QStringLiteral(" -> '") + m_other_path + QLatin1Char('\'');
    return result;
}

namespace {

QString tree_copy_text(const QList<TreeCopyError::Failure>& failures)
{
    QStringList parts;
    for (const TreeCopyError::Failure& failure : failures)
        parts.append(QStringLiteral("'") + failure.source + QStringLiteral("' -> '") + failure.destination
                     + QStringLiteral("': ") + failure.reason);
    return parts.join(QStringLiteral("; "));
}

} // namespace

TreeCopyError::TreeCopyError(QList<Failure> failures)
    : Error(0, tree_copy_text(failures))
    , m_failures(std::move(failures))
{
}

// ---------------------------------------------------------- native calls

QByteArray descriptor_name(int fd)
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

FileSystem& FileSystem::native()
{
    static FileSystem instance;
    return instance;
}

int FileSystem::make_dir(const QByteArray& path, mode_t mode)
{
    return ::mkdir(path.constData(), mode);
}

int FileSystem::unlink(const QByteArray& path)
{
    return ::unlink(path.constData());
}

int FileSystem::rename(const QByteArray& from, const QByteArray& to, bool replace)
{
    if (replace)
        return ::rename(from.constData(), to.constData());
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the exclusive rename: test first (this leaves a
    // small window, which only such file systems have).
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

int FileSystem::symlink(const QByteArray& target, const QByteArray& link_path)
{
    return ::symlink(target.constData(), link_path.constData());
}

int FileSystem::hard_link(const QByteArray& existing, const QByteArray& new_path)
{
    return ::linkat(AT_FDCWD, existing.constData(), AT_FDCWD, new_path.constData(), 0);
}

int FileSystem::set_times(const QByteArray& path, const timespec times[2])
{
    return ::utimensat(AT_FDCWD, path.constData(), times, 0);
}

int FileSystem::change_mode_of(int fd, mode_t mode)
{
    if (::fchmod(fd, mode) == 0)
        return 0;
    if (errno != EBADF)
        return -1;
    // A descriptor opened with O_PATH takes no fchmod; its name under
    // /proc/self/fd leads to the same entry, and no other user can change it.
    return ::chmod(descriptor_name(fd).constData(), mode);
}

int FileSystem::set_attribute(int fd, const QByteArray& name, const QByteArray& value)
{
    if (::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) == 0)
        return 0;
    // As for change_mode_of.
    if (errno != EBADF)
        return -1;
    return ::setxattr(descriptor_name(fd).constData(), name.constData(), value.constData(), size_t(value.size()), 0);
}

int FileSystem::remove_attribute(int fd, const QByteArray& name)
{
    if (::fremovexattr(fd, name.constData()) == 0)
        return 0;
    if (errno != EBADF)
        return -1;
    return ::removexattr(descriptor_name(fd).constData(), name.constData());
}

int FileSystem::set_times_of(int fd, const timespec times[2])
{
    return ::futimens(fd, times);
}

int FileSystem::open_file(const QByteArray& path, int flags, mode_t mode)
{
    return ::open(path.constData(), flags | O_CLOEXEC, mode);
}

namespace {

// Copies `length` bytes at `offset` of `from_fd` to the same offset of
// `to_fd`; the kernel copies without a round trip through user space where
// it can.
bool copy_range(int from_fd, int to_fd, off_t offset, off_t length)
{
    off_t in_at = offset;
    off_t out_at = offset;
    const off_t end = offset + length;
    while (in_at < end) {
        const ssize_t copied = ::copy_file_range(from_fd, &in_at, to_fd, &out_at, size_t(end - in_at), 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            return true; // the source shrank meanwhile
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF)
            return false;
        break;
    }
    static thread_local char buffer[128 * 1024];
    while (in_at < end) {
        const ssize_t got = ::pread(from_fd, buffer, size_t(std::min<off_t>(end - in_at, off_t(sizeof buffer))), in_at);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!platform::write_all_at(to_fd, buffer, size_t(got), in_at))
            return false;
        in_at += got;
    }
    return true;
}

// Copies the regular file `from_fd` into the empty regular file `to_fd`
// piece of data by piece of data, so that the holes of a sparse file are
// not written out as zeros, then gives the copy the source's length.
int copy_keeping_holes(int from_fd, int to_fd, off_t size)
{
    off_t at = 0;
    while (at < size) {
        off_t data = ::lseek(from_fd, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break; // nothing but a hole up to the end
        if (data < 0)
            data = at; // the file system cannot tell: all of it is data
        if (data >= size)
            break;
        off_t hole = ::lseek(from_fd, data, SEEK_HOLE);
        if (hole <= data || hole > size)
            hole = size;
        if (!copy_range(from_fd, to_fd, data, hole - data))
            return -1;
        at = hole;
    }
    return ::ftruncate(to_fd, size);
}

// Copies from the file position of `from_fd` to its end, appending to `to_fd`.
int copy_stream(int from_fd, int to_fd)
{
    bool kernel_copy = true;
    while (kernel_copy) {
        const ssize_t copied = ::copy_file_range(from_fd, nullptr, to_fd, nullptr, 1 << 30, 0);
        if (copied == 0)
            return 0;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF)
            return -1;
        kernel_copy = false;
    }
    static thread_local char buffer[128 * 1024];
    for (;;) {
        const ssize_t got = ::read(from_fd, buffer, sizeof buffer);
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (!platform::write_all(to_fd, buffer, size_t(got)))
            return -1;
    }
}

// Whether `fd` is an empty regular file written where each write says.
bool written_at_offsets(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && !(::fcntl(fd, F_GETFL) & O_APPEND);
}

} // namespace

int FileSystem::copy_data(int from_fd, int to_fd)
{
    // Only a file that takes fewer blocks than its length has holes to keep.
    struct stat from {};
    if (::fstat(from_fd, &from) == 0 && S_ISREG(from.st_mode) && qint64(from.st_blocks) * 512 < qint64(from.st_size)
        && written_at_offsets(to_fd))
        return copy_keeping_holes(from_fd, to_fd, from.st_size);
    return copy_stream(from_fd, to_fd);
}

int FileSystem::write_data(int fd, const void* data, size_t size)
{
    return platform::write_all(fd, data, size) ? 0 : -1;
}

int FileSystem::close_file(int fd)
{
    return ::close(fd);
}

int FileSystem::list_dir(const QByteArray& path, QList<DirEntry>& entries)
{
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return -1;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        // Kept whole, so the name read back is the entry listed.
        entries.append(DirEntry{decode(QByteArray(name))});
    }
    const int failure = errno;
    ::closedir(dir);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return 0;
}

int FileSystem::open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode)
{
    return ::openat(folder_fd, name.constData(), flags | O_CLOEXEC, mode);
}

int FileSystem::status_at(int folder_fd, const QByteArray& name, struct stat* st, int flags)
{
    return ::fstatat(folder_fd, name.constData(), st, flags);
}

int FileSystem::remove_at(int folder_fd, const QByteArray& name, int flags)
{
    return ::unlinkat(folder_fd, name.constData(), flags);
}

int FileSystem::rename_at(int folder_fd, const QByteArray& from, const QByteArray& to, bool replace)
{
    if (replace)
        return ::renameat(folder_fd, from.constData(), folder_fd, to.constData());
    if (::renameat2(folder_fd, from.constData(), folder_fd, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the exclusive rename: refuse what stands there.
    struct stat st;
    if (::fstatat(folder_fd, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(folder_fd, from.constData(), folder_fd, to.constData());
}

int FileSystem::make_dir_at(int folder_fd, const QByteArray& name, mode_t mode)
{
    return ::mkdirat(folder_fd, name.constData(), mode);
}

int FileSystem::hard_link_at(int from_folder_fd, const QByteArray& from, int to_folder_fd, const QByteArray& to)
{
    return ::linkat(from_folder_fd, from.constData(), to_folder_fd, to.constData(), 0);
}

int FileSystem::symlink_at(const QByteArray& target, int folder_fd, const QByteArray& name)
{
    return ::symlinkat(target.constData(), folder_fd, name.constData());
}

int FileSystem::link_open_file(int fd, int folder_fd, const QByteArray& name)
{
    // The descriptor itself is the quicker way, but some systems keep it to
    // the privileged, saying ENOENT; the descriptor's name under /proc,
    // followed, is the same file and takes no privilege.
    static std::atomic<bool> descriptor_refused{false};
    const bool tried_descriptor = !descriptor_refused.load(std::memory_order_relaxed);
    if (tried_descriptor) {
        if (::linkat(fd, "", folder_fd, name.constData(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT)
            return -1;
    }
    char own_name[48];
    std::snprintf(own_name, sizeof own_name, "/proc/self/fd/%d", fd);
    const int linked = ::linkat(AT_FDCWD, own_name, folder_fd, name.constData(), AT_SYMLINK_FOLLOW);
    if (linked == 0 && tried_descriptor)
        descriptor_refused.store(true, std::memory_order_relaxed);
    return linked;
}

int FileSystem::read_folder(int folder_fd, const EntryReader& take)
{
    // The listing reads through a descriptor of its own, from the start, and
    // leaves the folder's open.
    const int own = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return -1;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        const int failure = errno;
        ::close(own);
        errno = failure;
        return -1;
    }
    ::rewinddir(dir);
    int failure = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            failure = errno;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        take(name, entry->d_type);
    }
    ::closedir(dir);
    errno = failure;
    return failure == 0 ? 0 : -1;
}

FileSystem& file_system()
{
    return platform::service<FileSystem>();
}

mode_t current_umask()
{
    // Read, not set and set back: other threads make files meanwhile, and
    // would make them with nothing taken away.
    const platform::UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    char text[4096];
    const ssize_t size = status.valid() ? ::read(status.get(), text, sizeof text - 1) : -1;
    if (size > 0) {
        text[size] = '\0';
        if (const char* line = std::strstr(text, "\nUmask:"))
            return mode_t(std::strtoul(line + 8, nullptr, 8)) & 0777;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

bool close_written(platform::UniqueFd& fd)
{
    return file_system().close_file(fd.release()) == 0;
}

bool flush_written(int fd)
{
    platform::UniqueFd duplicate(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    return duplicate.valid() && close_written(duplicate);
}

namespace {

[[noreturn]] void fail(const QString& path, const QString& other = QString())
{
    throw Error::from_errno(errno, path, other);
}

struct FileKey {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileKey& other) const { return dev == other.dev && ino == other.ino; }
};

size_t qHash(const FileKey& key, size_t seed = 0)
{
    return ::qHash(quint64(key.ino), seed) ^ ::qHash(quint64(key.dev), seed);
}

FileKey key_of(const struct stat& st)
{
    return FileKey{st.st_dev, st.st_ino};
}

using platform::UniqueFd;

} // namespace

// --------------------------------------------------------------- status

namespace {

// The status `read` (stat or lstat) gives of `path`.
std::optional<struct stat> read_status(int (*read)(const char*, struct stat*), const QString& path)
{
    QByteArray name;
    try {
        name = encode(path);
    } catch (const NameHoldsNul&) {
        errno = EINVAL;
        return std::nullopt;
    }
    struct stat st;
    if (read(name.constData(), &st) != 0)
        return std::nullopt;
    return st;
}

} // namespace

std::optional<struct stat> status(const QString& path)
{
    return read_status(::stat, path);
}

std::optional<struct stat> link_status(const QString& path)
{
    return read_status(::lstat, path);
}

int status_failure(const QString& path)
{
    return status(path) ? 0 : errno;
}

QString missing_reason(const QString& path)
{
    const int failure = status_failure(path);
    return Error::from_errno(failure != 0 ? failure : ENOENT, path).message();
}

void require_folder_if_named(const QString& path)
{
    if (paths::names_folder(path) && !is_dir(path))
        throw Error::from_errno(ENOTDIR, path);
}

bool exists(const QString& path)
{
    return status(path).has_value();
}

bool lexists(const QString& path)
{
    return link_status(path).has_value();
}

bool is_dir(const QString& path)
{
    const auto st = status(path);
    return st && S_ISDIR(st->st_mode);
}

bool is_symlink(const QString& path)
{
    const auto st = link_status(path);
    return st && S_ISLNK(st->st_mode);
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString read_link(const QString& path)
{
    const QByteArray encoded = encode(path);
    QByteArray buffer(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = ::readlink(encoded.constData(), buffer.data(), size_t(buffer.size()));
        if (length < 0)
            fail(path);
        if (length < buffer.size())
            return decode(buffer.left(length));
        buffer.resize(buffer.size() * 2);
    }
}

QString current_dir()
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    while (::getcwd(buffer.data(), size_t(buffer.size())) == nullptr) {
        if (errno != ERANGE)
            return QString();
        buffer.resize(buffer.size() * 2);
    }
    return decode(QByteArray(buffer.constData()));
}

QString real_path(const QString& path)
{
    const QString absolute_path = paths::is_absolute(path) ? path : paths::join(current_dir(), path);
    QStringList pending = absolute_path.split(paths::SEPARATOR, Qt::SkipEmptyParts);
    QString resolved; // "" stands for the root
    int links_followed = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            resolved = resolved.left(std::max<qsizetype>(0, resolved.lastIndexOf(paths::SEPARATOR)));
            continue;
        }
        const QString candidate = resolved + paths::SEPARATOR + part;
        const auto st = link_status(candidate);
        if (st && S_ISLNK(st->st_mode) && links_followed < 40) {
            ++links_followed;
            QString target;
            try {
                target = read_link(candidate);
            } catch (const Error&) {
                resolved = candidate;
                continue;
            }
            if (paths::is_absolute(target))
                resolved.clear();
            pending = target.split(paths::SEPARATOR, Qt::SkipEmptyParts) + pending;
            continue;
        }
        resolved = candidate;
    }
    return resolved.isEmpty() ? QString(paths::SEPARATOR) : resolved;
}

QString entry_path(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(paths::SEPARATOR))
        trimmed.chop(1);
    const QString name = paths::basename(trimmed);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return real_path(trimmed);
    const QString folder = paths::dirname(trimmed);
    return paths::join(real_path(folder.isEmpty() ? QStringLiteral(".") : folder), name);
}

// -------------------------------------------------------------- folders

QStringList list_dir(const QString& path)
{
    QList<DirEntry> entries;
    if (file_system().list_dir(encode(path), entries) != 0)
        fail(path);
    QStringList names;
    names.reserve(entries.size());
    for (const DirEntry& entry : entries)
        names.append(entry.name);
    return names;
}

void make_dirs(const QString& path)
{
    // A name no file can have is refused before any folder on the way is
    // made.
    encode(path);
    if (is_dir(path))
        return;
    const QString parent = paths::dirname(path);
    if (!parent.isEmpty() && parent != path && !lexists(parent))
        make_dirs(parent);
    if (file_system().make_dir(encode(path), 0777) != 0) {
        const int code = errno;
        if (code == EEXIST && is_dir(path))
            return;
        throw Error::from_errno(code, path);
    }
}

void remove_file(const QString& path)
{
    if (file_system().unlink(encode(path)) != 0)
        fail(path);
}

namespace {

// Removes a folder tree bottom-up, folder by folder, through a FolderChain:
// however deep the tree, it holds a bounded number of descriptors, and a
// folder is entered only when it is a folder itself.
class TreeRemoval {
public:
    explicit TreeRemoval(OpenFolder top)
        : m_chain(std::move(top))
    {
    }

    // Empties the top folder.
    void run()
    {
        m_levels.push_back(FolderToEmpty{m_chain.here().entries(), 0, QByteArray()});
        while (!m_levels.empty()) {
            FolderToEmpty& level = m_levels.back();
            if (level.next < level.entries.size()) {
                const FolderEntry entry = level.entries.at(level.next++);
                remove_entry(entry);
                continue;
            }
            const QByteArray name = level.name;
            m_levels.pop_back();
            if (m_levels.empty())
                return;
            m_chain.leave();
            try {
                m_chain.here().remove_folder(name);
            } catch (const Error& error) {
                if (error.code() != ENOENT)
                    throw;
            }
        }
    }

private:
    // A folder being emptied: its entries as listed, how far the removal
    // has got, and its name in the folder above.
    struct FolderToEmpty {
        QList<FolderEntry> entries;
        qsizetype next = 0;
        QByteArray name;
    };

    // Removes one entry as the listing found it or, when another user has
    // swapped a folder for something else or the other way round since, as
    // what it has become. A folder is entered, and removed once empty.
    void remove_entry(const FolderEntry& entry)
    {
        const bool listed_as_folder = entry.kind == EntryKind::Folder;
        int changed = listed_as_folder ? enter_folder(entry.name) : remove_other(entry.name);
        if (changed == 0)
            return;
        changed = listed_as_folder ? remove_other(entry.name) : enter_folder(entry.name);
        if (changed != 0)
            throw Error::from_errno(changed, m_chain.here().path_of(entry.name));
    }

    // Goes into the folder `name` to empty it, entering it only when it is a
    // folder itself. 0 when entered or gone meanwhile, or the reason it is no
    // folder (any longer): ENOTDIR, or ELOOP for a link.
    int enter_folder(const QByteArray& name)
    {
        try {
            m_chain.enter(name);
        } catch (const Error& error) {
            if (error.code() == ENOENT)
                return 0;
            if (error.code() == ENOTDIR || error.code() == ELOOP)
                return error.code();
            throw;
        }
        m_levels.push_back(FolderToEmpty{m_chain.here().entries(), 0, name});
        return 0;
    }

    // Removes the entry `name` that is no folder (a link is removed, never
    // what it leads to). 0 when done or gone meanwhile, EISDIR when it is a
    // folder (now).
    int remove_other(const QByteArray& name)
    {
        try {
            m_chain.here().remove_file(name);
        } catch (const Error& error) {
            if (error.code() == EISDIR)
                return EISDIR;
            if (error.code() != ENOENT)
                throw;
        }
        return 0;
    }

    FolderChain m_chain;
    std::vector<FolderToEmpty> m_levels;
};

} // namespace

void remove_tree(const QString& path)
{
    std::optional<EntryPlace> place;
    try {
        place.emplace(place_of(path));
    } catch (const Error& error) {
        throw Error::from_errno(error.code(), path);
    }
    const struct stat st = place->folder.status(place->name);
    if (S_ISLNK(st.st_mode))
        throw Error(ENOTDIR, QStringLiteral("Cannot remove a folder tree through a symbolic link"), path);
    if (!S_ISDIR(st.st_mode))
        throw Error::from_errno(ENOTDIR, path);
    TreeRemoval(place->folder.open_folder(place->name)).run();
    try {
        place->folder.remove_folder(place->name);
    } catch (const Error& error) {
        if (error.code() != ENOENT)
            throw;
    }
}

// --------------------------------------------------------------- copies

namespace {

// Throws unless what `st` describes may be replaced by a file: a folder is
// not, nor is a named pipe, a socket or a device, which no writer of the
// program ever replaces.
void refuse_to_replace(const struct stat& st, const QString& path)
{
    if (S_ISDIR(st.st_mode))
        throw Error::from_errno(EISDIR, path);
    if (is_special_file(st))
        throw Error(EINVAL, not_a_regular_file(), path);
}

// A file being made in the folder of its own path before it takes that
// name: without a name while it is written where the file system allows
// (PendingFile), so neither a copy cut short nor a process killed meanwhile
// leaves anything behind. Failures name the file's own path.
class TemporaryFile {
public:
    explicit TemporaryFile(const QString& final_path)
        : m_final_path(final_path)
        , m_place(place_named(final_path))
        , m_file(m_place.folder.fd(), final_path)
    {
    }

    int fd() const { return m_file.fd(); }
    // Gives the complete file the mode it has now and its own name, closed.
    // A folder, a named pipe, a socket or a device there is never replaced;
    // with NeverReplace, nothing is.
    void put_in_place(ReplacePolicy replace)
    {
        struct stat st {};
        if (file_system().status_at(m_place.folder.fd(), m_place.name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            refuse_to_replace(st, m_final_path);
        if (::fstat(fd(), &st) != 0)
            fail(m_final_path);
        if (replace == ReplacePolicy::Replace)
            m_file.place_replacing(m_place.name, st.st_mode & 07777);
        else if (!m_file.place_new(m_place.name, st.st_mode & 07777))
            throw Error::from_errno(EEXIST, m_final_path);
    }

private:
    static EntryPlace place_named(const QString& path)
    {
        try {
            return place_of(path);
        } catch (const Error& error) {
            throw Error::from_errno(error.code(), path);
        }
    }

    QString m_final_path;
    EntryPlace m_place;
    PendingFile m_file;
};

} // namespace

namespace {

// Calls `make` with fresh names made of `stem` and a random ending until it
// makes one (a name already taken is passed over) and returns that name, or
// an empty string when `make` fails otherwise, errno saying why. `make`
// returns -1 with errno set when it makes nothing.
template <class Make>
QString make_with_fresh_name(const QString& stem, Make make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = stem + QString::number(QRandomGenerator::global()->generate(), 36);
        if (make(candidate) >= 0)
            return candidate;
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

// The same for a temporary entry that will take the name `final_name`.
template <class Make>
QString make_temporary(const QString& final_name, Make make)
{
    // The name is cut short so that the temporary name fits where the
    // entry's own name fits.
    return make_with_fresh_name(QStringLiteral(".") + final_name.left(64) + QStringLiteral(".part-"), make);
}

// Calls `create` with fresh temporary names for the file `final_name` until
// it makes one; returns its descriptor and sets `made`. Failures name
// `shown`.
template <class Create>
int create_temporary(const QString& final_name, const QString& shown, QString* made, Create create)
{
    int fd = -1;
    *made = make_temporary(final_name, [&](const QString& candidate) { return fd = create(candidate); });
    if (made->isEmpty())
        fail(shown);
    return fd;
}

// Readable too, so what was written can be read back (an archive mends
// its central directory).
const int NEW_TEMPORARY_FLAGS = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;

} // namespace

platform::UniqueFd make_scratch_file()
{
    const QString folder_path = platform::temp_dir();
    const UniqueFd folder(file_system().open_file(encode(folder_path), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (!folder.valid())
        fail(folder_path);
    UniqueFd file(file_system().open_at(folder.get(), QByteArrayLiteral("."), O_RDWR | O_TMPFILE, 0600));
    if (file.valid())
        return file;
    // How file systems without such files, and older systems, say so.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        fail(folder_path);
    const QString made = make_with_fresh_name(QStringLiteral(".dirscope-scratch-"), [&](const QString& candidate) {
        file = UniqueFd(file_system().open_at(folder.get(), encode(candidate), NEW_TEMPORARY_FLAGS, 0600));
        return file.get();
    });
    if (made.isEmpty())
        fail(folder_path);
    if (file_system().remove_at(folder.get(), encode(made), 0) != 0)
        fail(paths::join(folder_path, made));
    return file;
}

QString make_temporary_folder(const QString& prefix)
{
    const QString stem = paths::join(platform::temp_dir(), prefix);
    const QString made = make_with_fresh_name(
        stem, [](const QString& candidate) { return file_system().make_dir(encode(candidate), 0700); });
    if (made.isEmpty())
        fail(stem);
    return made;
}

namespace {

// Whether a file made without a name can take one later: it takes it
// through its descriptor's name under /proc.
bool unnamed_files_can_be_named()
{
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

} // namespace

PendingFile::PendingFile(int folder_fd, const QString& shown, mode_t mode)
    : m_folder_fd(folder_fd)
    , m_shown(shown)
{
    if (unnamed_files_can_be_named()) {
        m_fd = UniqueFd(file_system().open_at(folder_fd, QByteArrayLiteral("."), O_RDWR | O_TMPFILE, mode));
        if (m_fd.valid())
            return;
        // How file systems without such files, and older systems, say so.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            fail(shown);
    }
    QString temp_name;
    m_fd = UniqueFd(create_temporary(paths::basename(shown), shown, &temp_name, [&](const QString& candidate) {
        return file_system().open_at(folder_fd, encode(candidate), NEW_TEMPORARY_FLAGS, mode);
    }));
    m_temp_name = encode(temp_name);
}

PendingFile::~PendingFile()
{
    if (!m_placed && !m_temp_name.isEmpty())
        ::unlinkat(m_folder_fd, m_temp_name.constData(), 0);
}

int PendingFile::fd() const
{
    return m_fd.get();
}

bool PendingFile::place_new(const QByteArray& name, mode_t mode)
{
    if (m_fd.valid() && ::fchmod(m_fd.get(), mode) != 0)
        fail(m_shown);
    if (m_temp_name.isEmpty()) {
        // A file without a name can only be named through its open
        // descriptor, so its close comes after: should the close fail, the
        // name is taken back. (Where a close can fail, on network and
        // user-space file systems, files without a name are not to be had:
        // the file is closed before its temporary name is renamed.)
        if (file_system().link_open_file(m_fd.get(), m_folder_fd, name) != 0) {
            if (errno == EEXIST)
                return false;
            fail(m_shown);
        }
        m_placed = true;
        close_named_new(name);
        return true;
    }
    close_written_file();
    if (file_system().rename_at(m_folder_fd, m_temp_name, name, false) != 0) {
        if (errno == EEXIST)
            return false;
        fail(m_shown);
    }
    m_placed = true;
    return true;
}

void PendingFile::place_replacing(const QByteArray& name, mode_t mode)
{
    if (m_fd.valid() && ::fchmod(m_fd.get(), mode) != 0)
        fail(m_shown);
    close_under_temporary_name();
    if (file_system().rename_at(m_folder_fd, m_temp_name, name, true) != 0)
        fail(m_shown);
    m_placed = true;
}

void PendingFile::close_under_temporary_name()
{
    if (m_temp_name.isEmpty() && m_fd.valid()) {
        // A name of its own first, for the rename.
        const QString made = make_temporary(paths::basename(m_shown), [&](const QString& candidate) {
            return file_system().link_open_file(m_fd.get(), m_folder_fd, encode(candidate));
        });
        if (made.isEmpty())
            fail(m_shown);
        m_temp_name = encode(made);
    }
    close_written_file();
}

// Closes the file, which has a temporary name in the folder by now and no
// other; a failure to close may mean lost data, and is reported.
void PendingFile::close_written_file()
{
    if (m_fd.valid() && !close_written(m_fd))
        fail(m_shown);
}

// Closes the file just given the free name `name`. Should the close fail,
// the name is taken back, so the folder is as it was. (The file is known by
// what only it can be there: a regular file of this user's with no other
// name. Asking the open file itself would cost every file a call.)
void PendingFile::close_named_new(const QByteArray& name)
{
    if (close_written(m_fd))
        return;
    const int failure = errno;
    struct stat there {};
    if (file_system().status_at(m_folder_fd, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(there.st_mode)
        && there.st_nlink == 1 && there.st_uid == ::geteuid())
        file_system().remove_at(m_folder_fd, name, 0);
    errno = failure;
    fail(m_shown);
}

bool make_replacing(const QString& final_path, const std::function<int(const QByteArray& temp_path)>& make)
{
    require_folder_if_named(final_path);
    if (const auto existing = link_status(final_path); existing && S_ISDIR(existing->st_mode))
        throw Error::from_errno(EISDIR, final_path);
    const QString folder = paths::dirname(final_path);
    const QString name = make_temporary(paths::basename(final_path), [&](const QString& candidate) {
        return make(encode(paths::join(folder, candidate)));
    });
    if (name.isEmpty())
        return false;
    const QString made = paths::join(folder, name);
    const QByteArray made_name = encode(made);
    if (file_system().rename(made_name, encode(final_path), true) != 0) {
        const Error error = Error::from_errno(errno, made, final_path);
        file_system().unlink(made_name);
        throw error;
    }
    // Renaming one name of a file onto another of the same file changes
    // nothing: the entry there already was the one made (a hard link to
    // itself), and the temporary name is still there.
    if (lexists(made))
        file_system().unlink(made_name);
    return true;
}

bool make_replacing_in(int folder_fd, const QByteArray& name, const QString& shown,
                       const std::function<int(const QByteArray& temp_name)>& make)
{
    const QString made = make_temporary(decode(name), [&](const QString& candidate) { return make(encode(candidate)); });
    if (made.isEmpty())
        return false;
    const QByteArray made_name = encode(made);
    if (file_system().rename_at(folder_fd, made_name, name, true) != 0) {
        const Error error = Error::from_errno(errno, shown);
        file_system().remove_at(folder_fd, made_name, 0);
        throw error;
    }
    // Renaming one name of a file onto another of the same file changes
    // nothing, and leaves the temporary name.
    struct stat st;
    if (file_system().status_at(folder_fd, made_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        file_system().remove_at(folder_fd, made_name, 0);
    return true;
}

mode_t carried_mode(const struct stat& copy, const struct stat& source)
{
    mode_t mode = source.st_mode & 07777;
    if (copy.st_uid != source.st_uid || copy.st_gid != source.st_gid)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    return mode;
}

void give_copy_mode_and_times(int fd, const struct stat& source, const QString& dst)
{
    struct stat copy_status {};
    if (::fstat(fd, &copy_status) != 0)
        fail(dst);
    if (file_system().change_mode_of(fd, carried_mode(copy_status, source)) != 0)
        fail(dst);
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (file_system().set_times_of(fd, times) != 0)
        fail(dst);
}

namespace {

Error same_file_error(const QString& src, const QString& dst)
{
    return Error(0, QStringLiteral("'") + src + QStringLiteral("' and '") + dst + QStringLiteral("' are the same file"));
}

// Throws when moving `src` to `dst` would put a file's name in place of
// another name of the same file: the rename would then either do nothing
// (two hard links, or one name twice) or, for a symbolic link renamed over
// the file it leads to, leave a link to itself and the file gone. A link
// moved onto another link, to whatever it leads, is an ordinary rename.
void refuse_moving_onto_itself(const QString& src, const QString& dst)
{
    const auto moved = link_status(src);
    const auto there = link_status(dst);
    if (!moved || !there)
        return;
    bool same = same_file(*moved, *there);
    if (!same && S_ISLNK(moved->st_mode) && !S_ISLNK(there->st_mode)) {
        const auto followed = status(src);
        same = followed && same_file(*followed, *there);
    }
    if (same)
        throw same_file_error(src, dst);
}

void require_regular_file(const QString& path, const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        throw Error::from_errno(EISDIR, path);
    if (!S_ISREG(st.st_mode))
        throw Error(EINVAL, QStringLiteral("Not a regular file"), path);
}

// A regular file opened to be copied, with the status read from the open
// file, so the bits and times a copy takes are those of the data it holds.
struct SourceFile {
    UniqueFd fd;
    struct stat status;
};

// Checks `in`, just opened from `path`, and takes its status.
SourceFile checked_source(UniqueFd in, const QString& path)
{
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        fail(path);
    require_regular_file(path, st);
    return SourceFile{std::move(in), st};
}

// Opens the file `path` (links followed) to be copied. What is no regular
// file is refused before it is opened (a device might act on the opening),
// and opened without waiting (a named pipe put there meanwhile).
SourceFile open_source_file(const QString& path)
{
    const auto st = status(path);
    if (!st)
        fail(path);
    require_regular_file(path, *st);
    UniqueFd in(file_system().open_file(encode(path), O_RDONLY | O_NONBLOCK, 0));
    if (!in.valid())
        fail(path);
    return checked_source(std::move(in), path);
}

// Copies the open `source` (from `src`) into a new file beside `dst`, which
// takes that name, with `replace`, only once it is complete with its mode
// and times: a copy cut short (a full disk) leaves nothing under the file's
// name, and nothing beside it.
void copy_through_temporary(const SourceFile& source, const QString& src, const QString& dst, ReplacePolicy replace)
{
    if (replace == ReplacePolicy::NeverReplace && lexists(dst))
        throw Error::from_errno(EEXIST, dst);
    TemporaryFile copy(dst);
    if (file_system().copy_data(source.fd.get(), copy.fd()) != 0)
        fail(src, dst);
    give_copy_mode_and_times(copy.fd(), source.status, dst);
    copy.put_in_place(replace);
}

// Rewrites the file at `dst` in place with the open `source` (from `src`),
// keeping the existing file (its links, its owner), as the typed commands'
// users expect of cp. Mode and times are set on the open copy before it is
// closed, never through its name. The null device takes the data and keeps
// its own mode and times; a pipe, a socket or another device is refused
// unopened (open_without_waiting), never waited on.
void copy_in_place(const SourceFile& source, const QString& src, const QString& dst)
{
    if (const auto existing = status(dst); existing && same_file(*existing, source.status))
        throw same_file_error(src, dst);
    // A new file stays private until it has its source's bits.
    UniqueFd out = open_without_waiting(dst, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    struct stat opened {};
    if (::fstat(out.get(), &opened) != 0)
        fail(dst);
    if (file_system().copy_data(source.fd.get(), out.get()) != 0)
        fail(src, dst);
    if (S_ISREG(opened.st_mode))
        give_copy_mode_and_times(out.get(), source.status, dst);
    if (!close_written(out))
        fail(dst);
}

} // namespace

void copy_file(const QString& src, const QString& dst, ReplacePolicy replace)
{
    const SourceFile source = open_source_file(src);
    if (replace == ReplacePolicy::NeverReplace)
        copy_through_temporary(source, src, dst, replace);
    else
        copy_in_place(source, src, dst);
}

void write_replacing(const QString& final_path, mode_t mode, const std::function<void(int fd)>& write)
{
    // Refused before anything is written: a folder's temporary file would
    // stand beside it, in its parent.
    if (const auto existing = link_status(final_path))
        refuse_to_replace(*existing, final_path);
    TemporaryFile file(final_path);
    write(file.fd());
    if (::fchmod(file.fd(), mode) != 0)
        fail(final_path);
    file.put_in_place(ReplacePolicy::Replace);
}

void write_replacing(const QString& final_path, mode_t mode, const QByteArray& bytes)
{
    write_replacing(final_path, mode, [&](int fd) {
        if (file_system().write_data(fd, bytes.constData(), size_t(bytes.size())) != 0)
            fail(final_path);
    });
}

void refuse_copy_into_itself(const QString& src, const QString& dst)
{
    const QString real_src = real_path(src);
    const QString real_dst = real_path(dst);
    const QString prefix = real_src.endsWith(paths::SEPARATOR) ? real_src : real_src + paths::SEPARATOR;
    if (real_dst == real_src || real_dst.startsWith(prefix))
        throw Error(EINVAL, QStringLiteral("cannot copy a directory, '") + src + QStringLiteral("', into itself, '")
                                + dst + QStringLiteral("'"));
}

namespace {

// Copies a folder tree folder by folder through descriptors on both sides,
// each side a FolderChain: the source's entries are reached relative to
// their folders (a link is followed only under FollowLinks), and the copy's
// folders are made private and entered without following links, so nothing
// swapped on either side leads the copy elsewhere, and however deep the
// tree, each side holds a bounded number of descriptors.
class TreeCopier {
public:
    explicit TreeCopier(LinkPolicy links)
        : m_follow(links == LinkPolicy::FollowLinks ? FollowLink::Yes : FollowLink::No)
    {
    }

    // The top folder: failures there are thrown at once, nothing copied.
    void copy_top(const QString& src, const QString& dst)
    {
        OpenFolder source = OpenFolder::open(src);
        QList<FolderEntry> entries = source.entries();
        // A folder is made there: "new/" names it as well as "new" does.
        const QString folder = paths::without_trailing_separators(dst);
        if (lexists(folder))
            throw Error::from_errno(EEXIST, dst);
        const QString parent = paths::dirname(folder);
        if (!parent.isEmpty() && !lexists(parent))
            make_dirs(parent);
        EntryPlace place = place_of(folder);
        const struct stat source_status = source.status();
        m_sources.emplace(std::move(source));
        m_copies.emplace(std::move(place.folder));
        begin_copy(std::move(entries), place.name, source_status);
        try {
            copy_levels();
        } catch (const WalkCutShort& cut) {
            m_failures.append({cut.source, cut.copy, cut.error.text()});
        }
        if (!m_failures.isEmpty())
            throw TreeCopyError(m_failures);
    }

private:
    // A folder being copied: its entries as listed, how far the copy has
    // got, and the source's status, which the copy takes once complete.
    struct FolderToCopy {
        QList<FolderEntry> entries;
        qsizetype next = 0;
        struct stat source_status;
    };

    // The copy cannot get back up to the folders it came from (the tree
    // changed under it): it ends there.
    struct WalkCutShort {
        QString source;
        QString copy;
        Error error;
    };

    FolderChain& sources() { return *m_sources; }
    FolderChain& copies() { return *m_copies; }

    void copy_levels()
    {
        while (!m_levels.empty()) {
            FolderToCopy& level = m_levels.back();
            if (level.next < level.entries.size()) {
                const QByteArray name = level.entries.at(level.next++).name;
                try {
                    copy_entry(name);
                } catch (const Error& error) {
                    m_failures.append({sources().here().path_of(name), copies().here().path_of(name), error.text()});
                }
                continue;
            }
            finish_copy(level);
            m_levels.pop_back();
            if (m_levels.empty())
                return;
            leave(sources());
            leave(copies());
        }
    }

    // Makes the folder `name` in the copy's folder, a copy of the source's
    // folder the walk is in, holding `entries`, and goes into it. Nobody
    // else can enter the copy or put anything in it until it takes its
    // source's bits, after its contents.
    void begin_copy(QList<FolderEntry> entries, const QByteArray& name, const struct stat& source_status)
    {
        copies().here().make_folder(name, 0700);
        copies().enter(name);
        try {
            m_created.insert(key_of(copies().here().status()));
        } catch (const Error&) {
            leave(copies());
            throw;
        }
        m_source_ancestors.insert(key_of(source_status));
        m_levels.push_back(FolderToCopy{std::move(entries), 0, source_status});
    }

    void finish_copy(const FolderToCopy& level)
    {
        m_source_ancestors.remove(key_of(level.source_status));
        try {
            give_copy_mode_and_times(copies().here().fd(), level.source_status, copies().here().path());
        } catch (const Error& error) {
            m_failures.append({sources().here().path(), copies().here().path(), error.text()});
        }
    }

    void leave(FolderChain& chain)
    {
        try {
            chain.leave();
        } catch (const Error& error) {
            throw WalkCutShort{sources().here().path(), copies().here().path(), error};
        }
    }

    void copy_entry(const QByteArray& name)
    {
        const OpenFolder& source = sources().here();
        const struct stat st = source.status(name, m_follow);
        if (S_ISLNK(st.st_mode)) {
            copies().here().make_link(source.read_link(name), name);
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            copy_subfolder(name);
            return;
        }
        require_regular_file(source.path_of(name), st);
        copy_file_into(name);
    }

    // Failures inside a subfolder are gathered there; only its own creation
    // failing comes back here.
    void copy_subfolder(const QByteArray& name)
    {
        sources().enter(name, m_follow);
        try {
            const struct stat source_status = sources().here().status();
            const FileKey key = key_of(source_status);
            if (m_source_ancestors.contains(key) || m_created.contains(key))
                throw Error(ELOOP, QStringLiteral("symbolic link loop"));
            begin_copy(sources().here().entries(), name, source_status);
        } catch (const Error&) {
            leave(sources());
            throw;
        }
    }

    // Nobody else can reach into the new folder, so the file is made under
    // its own name, and removed again when it cannot be completed.
    void copy_file_into(const QByteArray& name)
    {
        const OpenFolder& source = sources().here();
        const OpenFolder& copy = copies().here();
        const QString src = source.path_of(name);
        const QString dst = copy.path_of(name);
        const SourceFile in = checked_source(source.open_file(name, O_RDONLY | O_NONBLOCK, m_follow), src);
        UniqueFd out = copy.open_file(name, O_WRONLY | O_CREAT | O_EXCL, FollowLink::No, 0600);
        try {
            if (file_system().copy_data(in.fd.get(), out.get()) != 0)
                fail(src, dst);
            give_copy_mode_and_times(out.get(), in.status, dst);
            if (!close_written(out))
                fail(dst);
        } catch (const Error&) {
            file_system().remove_at(copy.fd(), name, 0);
            throw;
        }
    }

    FollowLink m_follow;
    std::optional<FolderChain> m_sources;
    std::optional<FolderChain> m_copies;
    std::vector<FolderToCopy> m_levels;
    QList<TreeCopyError::Failure> m_failures;
    QSet<FileKey> m_source_ancestors;
    QSet<FileKey> m_created;
};

} // namespace

void copy_tree(const QString& src, const QString& dst, LinkPolicy links)
{
    refuse_copy_into_itself(src, dst);
    TreeCopier(links).copy_top(src, dst);
}

// ------------------------------------------------------- renames, moves

void rename(const QString& src, const QString& dst, ReplacePolicy replace)
{
    if (file_system().rename(encode(src), encode(dst), replace == ReplacePolicy::Replace) != 0)
        fail(src, dst);
}

void move(const QString& src, const QString& dst, ReplacePolicy replace)
{
    QString real_dst = dst;
    if (is_dir(dst)) {
        const auto src_status = status(src);
        const auto dst_status = status(dst);
        if (src_status && dst_status && same_file(*src_status, *dst_status) && !is_symlink(src)) {
            rename(src, dst, replace);
            return;
        }
        QString name = src;
        while (name.size() > 1 && name.endsWith(paths::SEPARATOR))
            name.chop(1);
        // The empty path names nothing; its empty last name would make the
        // destination the folder itself.
        if (name.isEmpty())
            throw Error::from_errno(ENOENT, src, dst);
        real_dst = paths::join(dst, paths::basename(name));
        if (lexists(real_dst))
            throw Error(EEXIST, QStringLiteral("Destination path '") + real_dst + QStringLiteral("' already exists"));
    }
    refuse_moving_onto_itself(src, real_dst);

    try {
        rename(src, real_dst, replace);
        return;
    } catch (const Error& error) {
        if (!lexists(src))
            throw;
        if (replace == ReplacePolicy::NeverReplace && error.code() != EXDEV)
            throw;
    }

    if (is_symlink(src)) {
        const QString target = read_link(src);
        if (replace == ReplacePolicy::NeverReplace)
            make_symlink(target, real_dst);
        else if (!make_replacing(real_dst, [&](const QByteArray& path) { return file_system().symlink(encode(target), path); }))
            fail(real_dst);
        remove_file(src);
    } else if (is_dir(src)) {
        if (paths::is_same_or_inside(dst, src))
            throw Error(EINVAL, QStringLiteral("Cannot move a directory '") + src + QStringLiteral("' into itself '")
                                    + dst + QStringLiteral("'."));
        copy_tree(src, real_dst, LinkPolicy::KeepLinks);
        remove_tree(src);
    } else {
        copy_through_temporary(open_source_file(src), src, real_dst, replace);
        remove_file(src);
    }
}

// ---------------------------------------------------- links, modes, times

void make_symlink(const QString& target, const QString& link_path)
{
    require_folder_if_named(link_path);
    if (file_system().symlink(encode(target), encode(link_path)) != 0)
        fail(link_path);
}

void make_hard_link(const QString& existing, const QString& new_path)
{
    require_folder_if_named(new_path);
    if (file_system().hard_link(encode(existing), encode(new_path)) != 0)
        fail(existing, new_path);
}

void set_times(const QString& path, const timespec& atime, const timespec& mtime)
{
    const timespec times[2] = {atime, mtime};
    if (file_system().set_times(encode(path), times) != 0)
        fail(path);
}

void touch_create(const QString& path)
{
    require_folder_if_named(path);
    // Not waiting: a named pipe made there meanwhile has its times set all
    // the same, or, without a reader, fails at once.
    UniqueFd fd(file_system().open_file(encode(path), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY, 0666));
    if (!fd.valid())
        fail(path);
    if (::futimens(fd.get(), nullptr) != 0)
        fail(path);
    if (!fd.close())
        fail(path);
}

} // namespace fsops
