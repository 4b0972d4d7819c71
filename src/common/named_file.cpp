#include "common/named_file.h"

#include "common/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace fsops {
namespace {

int open_flags(QIODevice::OpenMode mode)
{
    const bool reads = mode.testFlag(QIODevice::ReadOnly);
    const bool writes = mode.testFlag(QIODevice::WriteOnly) || mode.testFlag(QIODevice::Append);
    int flags = reads && writes ? O_RDWR : (writes ? O_WRONLY : O_RDONLY);
    if (!writes)
        return flags;
    if (!mode.testFlag(QIODevice::ExistingOnly))
        flags |= O_CREAT;
    if (mode.testFlag(QIODevice::NewOnly))
        flags |= O_CREAT | O_EXCL;
    if (mode.testFlag(QIODevice::Append))
        flags |= O_APPEND;
    const bool keeps = reads || mode.testFlag(QIODevice::Append) || mode.testFlag(QIODevice::NewOnly);
    if (mode.testFlag(QIODevice::Truncate) || !keeps)
        flags |= O_TRUNC;
    return flags;
}

// Throws unless `st` is a regular file or the null device.
void refuse_unless_regular(const struct stat& st, const QString& path)
{
    if (S_ISDIR(st.st_mode))
        throw Error::from_errno(EISDIR, path);
    if (!S_ISREG(st.st_mode) && !is_null_device(st))
        throw Error(EINVAL, not_a_regular_file(), path);
}

} // namespace

QString not_a_regular_file()
{
    return QStringLiteral("Not a regular file");
}

bool is_null_device(const struct stat& st)
{
    struct stat null_device {};
    return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode)
        && st.st_rdev == null_device.st_rdev;
}

bool is_special_file(const struct stat& st)
{
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

platform::UniqueFd open_without_waiting(const QString& path, int flags, mode_t create_mode)
{
    const QByteArray name = encode(path);
    // Made with O_CREAT, "f/" would get EISDIR even where no folder
    // stands; where none does, it is refused as naming none.
    if (flags & O_CREAT)
        require_folder_if_named(path);
    // Opening a device can act on it (a tape rewinds): what is seen to be
    // one is refused unopened.
    struct stat before {};
    if (::stat(name.constData(), &before) == 0)
        refuse_unless_regular(before, path);
    platform::UniqueFd fd(file_system().open_file(name, flags | O_NONBLOCK | O_NOCTTY, create_mode));
    if (!fd.valid()) {
        // A pipe without a reader, or a socket, put there since.
        if (errno == ENXIO)
            throw Error(EINVAL, not_a_regular_file(), path);
        throw Error::from_errno(errno, path);
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        throw Error::from_errno(errno, path);
    refuse_unless_regular(opened, path);
    const int status_flags = ::fcntl(fd.get(), F_GETFL);
    if (status_flags == -1 || ::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0)
        throw Error::from_errno(errno, path);
    return fd;
}

std::optional<QString> open_named(QFile& file, const QString& path, QIODevice::OpenMode mode, mode_t create_mode)
{
    if (mode.testFlag(QIODevice::Append))
        mode |= QIODevice::WriteOnly;
    platform::UniqueFd fd;
    try {
        fd = open_without_waiting(path, open_flags(mode), create_mode);
    } catch (const NameHoldsNul&) {
        return NameHoldsNul::reason();
    } catch (const Error& error) {
        return error.message();
    }
    if (!file.open(fd.get(), mode, QFileDevice::AutoCloseHandle))
        return file.errorString();
    fd.release();
    return std::nullopt;
}

} // namespace fsops
