#include "common/atomic_write.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString system_reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Gives the new file at `fd` the owner and permission bits of the file it
// replaces. Only what differs is changed, so a file system that cannot
// store owners or modes (a FAT stick) still takes files like its own.
std::optional<QString> take_owner_and_mode(int fd, const struct stat& old_file)
{
    struct stat new_file {};
    if (::fstat(fd, &new_file) != 0)
        return system_reason(errno);
    // The owner first: changing it clears the set-user-ID and set-group-ID
    // bits, which the mode then restores.
    if ((new_file.st_uid != old_file.st_uid || new_file.st_gid != old_file.st_gid)
        && ::fchown(fd, old_file.st_uid, old_file.st_gid) != 0)
        return QStringLiteral("cannot keep the file's owner: ") + system_reason(errno);
    const mode_t bits = old_file.st_mode & 07777;
    if (::fstat(fd, &new_file) != 0)
        return system_reason(errno);
    if ((new_file.st_mode & 07777) != bits && ::fchmod(fd, bits) != 0)
        return QStringLiteral("cannot keep the file's permissions: ") + system_reason(errno);
    return std::nullopt;
}

} // namespace

std::optional<QString> write_file_atomically(const QString& path, const QByteArray& bytes)
{
    struct stat old_file {};
    const bool existing = ::stat(QFile::encodeName(path).constData(), &old_file) == 0;
    if (existing && S_ISDIR(old_file.st_mode))
        return system_reason(EISDIR);
    // Renaming over a pipe or a device would put a file in its place.
    if (existing && !S_ISREG(old_file.st_mode))
        return QStringLiteral("Not a regular file");

    // Unbuffered, with every write checked: a buffered QSaveFile flushes at
    // commit and can report success after a short write, which would put a
    // cut-off file in place of the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return file.errorString();
        done += written;
    }
    if (existing) {
        if (const auto fault = take_owner_and_mode(file.handle(), old_file)) {
            file.cancelWriting();
            return fault;
        }
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}
