#include "common/atomic_write.h"

#include "common/file_ops.h"
#include "platform/file_descriptor.h"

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

// Writes every byte of `bytes` to `fd` from its start.
std::optional<QString> write_from_start(int fd, const QByteArray& bytes)
{
    if (!platform::write_all_at(fd, bytes.constData(), size_t(bytes.size()), 0))
        return system_reason(errno);
    return std::nullopt;
}

// Makes the file at `fd` exactly `bytes`, on disk.
std::optional<QString> write_exactly(int fd, const QByteArray& bytes)
{
    if (const auto fault = write_from_start(fd, bytes))
        return fault;
    if (::ftruncate(fd, off_t(bytes.size())) != 0 || ::fsync(fd) != 0)
        return system_reason(errno);
    return std::nullopt;
}

// The whole contents of the file at `fd`, read from its start.
std::optional<QByteArray> read_all(int fd, QString* reason)
{
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, off_t(bytes.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *reason = system_reason(errno);
            return std::nullopt;
        }
        if (got == 0)
            return bytes;
        bytes.append(buffer, got);
    }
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

int open_for_rewriting(const QString& path)
{
    // Not blocking: a pipe put there meanwhile must not hold the program.
    return fsops::file_system().open_file(fsops::encode(path), O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0);
}

} // namespace

FileRewrite::FileRewrite(const QString& path)
    : m_path(path)
{
}

FileRewrite::~FileRewrite()
{
    drop_replacement();
}

void FileRewrite::drop_replacement()
{
    m_fd = platform::UniqueFd();
    if (!m_replacement_path.isEmpty())
        ::unlink(fsops::encode(m_replacement_path).constData());
    m_replacement_path.clear();
}

std::optional<QString> FileRewrite::prepare()
{
    // The file a link names is the one rewritten.
    m_target = fsops::real_path(m_path);
    struct stat found {};
    if (::stat(fsops::encode(m_target).constData(), &found) == 0) {
        if (S_ISDIR(found.st_mode))
            return system_reason(EISDIR);
        // Renaming over a pipe or a device would put a file in its place.
        if (!S_ISREG(found.st_mode))
            return NOT_A_REGULAR_FILE;
        m_original = found;
    } else if (errno != ENOENT) {
        return system_reason(errno);
    }
    const std::optional<QString> no_replacement = prepare_replacement();
    if (!no_replacement || !m_original)
        return no_replacement;
    return prepare_in_place();
}

std::optional<QString> FileRewrite::prepare_replacement()
{
    try {
        m_fd = platform::UniqueFd(
            fsops::create_temporary_beside(m_target, m_original ? 0600 : 0666, &m_replacement_path));
    } catch (const fsops::Error& error) {
        return error.message();
    }
    if (!m_original)
        return std::nullopt;
    struct stat made {};
    if (::fstat(m_fd.get(), &made) != 0) {
        const int error = errno;
        drop_replacement();
        return system_reason(error);
    }
    if (!same_owner(made, *m_original) && ::fchown(m_fd.get(), m_original->st_uid, m_original->st_gid) != 0) {
        const QString reason = QStringLiteral("cannot keep the file's owner: ") + system_reason(errno);
        drop_replacement();
        return reason;
    }
    return std::nullopt;
}

std::optional<QString> FileRewrite::prepare_in_place()
{
    platform::UniqueFd fd(open_for_rewriting(m_target));
    if (!fd.valid())
        return system_reason(errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != m_original->st_dev
        || opened.st_ino != m_original->st_ino)
        return NOT_A_REGULAR_FILE;
    m_fd = std::move(fd);
    m_in_place = true;
    return std::nullopt;
}

std::optional<QString> FileRewrite::write(const QByteArray& bytes)
{
    if (!m_fd.valid())
        return system_reason(EBADF);
    return m_in_place ? write_in_place(bytes) : write_replacement(bytes);
}

std::optional<QString> FileRewrite::write_replacement(const QByteArray& bytes)
{
    std::optional<QString> fault = write_from_start(m_fd.get(), bytes);
    // After the bytes: writing clears the set-user-ID bits again.
    if (!fault && m_original)
        fault = keep_mode(m_fd.get(), m_original->st_mode & 07777);
    if (!fault && ::fsync(m_fd.get()) != 0)
        fault = system_reason(errno);
    if (!m_fd.close() && !fault)
        fault = system_reason(errno);
    if (fault) {
        drop_replacement();
        return fault;
    }
    if (fsops::file_system().rename(fsops::encode(m_replacement_path), fsops::encode(m_target), true) == 0) {
        m_replacement_path.clear();
        return std::nullopt;
    }
    const int error = errno;
    drop_replacement();
    // A folder that lets the user add a file but not replace this one (the
    // sticky bit): the file may still be theirs to write.
    if (m_original && (error == EPERM || error == EACCES) && !prepare_in_place())
        return write_in_place(bytes);
    return system_reason(error);
}

std::optional<QString> FileRewrite::write_in_place(const QByteArray& bytes)
{
    platform::UniqueFd fd = std::move(m_fd);
    QString reason;
    const std::optional<QByteArray> old_bytes = read_all(fd.get(), &reason);
    std::optional<QString> fault;
    if (!old_bytes) {
        fault = reason;
    } else if ((fault = write_exactly(fd.get(), bytes))) {
        if (const auto lost = write_exactly(fd.get(), *old_bytes))
            *fault += QStringLiteral("; the old text could not be put back: ") + *lost;
    }
    // Writing clears the set-user-ID and set-group-ID bits.
    if (const auto mode_fault = keep_mode(fd.get(), m_original->st_mode & 07777); mode_fault && !fault)
        fault = mode_fault;
    if (!fd.close() && !fault)
        fault = system_reason(errno);
    return fault;
}

std::optional<QString> rewrite_file(const QString& path, const QByteArray& bytes)
{
    FileRewrite rewrite(path);
    if (const auto fault = rewrite.prepare())
        return fault;
    return rewrite.write(bytes);
}

std::optional<QString> write_derived_file(const QString& path, const QByteArray& bytes, const struct stat& original)
{
    struct stat there {};
    if (::lstat(fsops::encode(path).constData(), &there) == 0 && S_ISDIR(there.st_mode))
        return system_reason(EISDIR);
    QString temp_path;
    platform::UniqueFd fd;
    try {
        fd = platform::UniqueFd(fsops::create_temporary_beside(path, 0600, &temp_path));
    } catch (const fsops::Error& error) {
        return error.message();
    }
    auto give_up = [&](const QString& reason) {
        fd = platform::UniqueFd();
        ::unlink(fsops::encode(temp_path).constData());
        return std::optional<QString>(reason);
    };

    if (const auto fault = write_from_start(fd.get(), bytes))
        return give_up(*fault);
    struct stat made {};
    if (::fstat(fd.get(), &made) != 0)
        return give_up(system_reason(errno));
    // Owner first: a change of owner clears the set-ID bits the mode then
    // gives back, and only to a file that has its original's owner.
    if (!same_owner(made, original) && ::fchown(fd.get(), original.st_uid, original.st_gid) != 0) {
        // The file stays the writer's, without the set-ID bits.
    }
    try {
        fsops::give_copy_mode_and_times(fd.get(), original, path);
    } catch (const fsops::Error& error) {
        return give_up(error.message());
    }
    if (!fd.close())
        return give_up(system_reason(errno));
    if (fsops::file_system().rename(fsops::encode(temp_path), fsops::encode(path), true) != 0)
        return give_up(system_reason(errno));
    return std::nullopt;
}
