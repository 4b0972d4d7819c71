#include "common/named_file.h"

#include "common/file_ops.h"
#include "platform/file_descriptor.h"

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

} // namespace

std::optional<QString> open_named(QFile& file, const QString& path, QIODevice::OpenMode mode, mode_t create_mode)
{
    if (mode.testFlag(QIODevice::Append))
        mode |= QIODevice::WriteOnly;
    QByteArray name;
    try {
        name = encode(path);
    } catch (const NameHoldsNul&) {
        return NameHoldsNul::reason();
    }
    platform::UniqueFd fd(file_system().open_file(name, open_flags(mode), create_mode));
    if (!fd.valid())
        return Error::from_errno(errno).message();
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return Error::from_errno(errno).message();
    if (S_ISDIR(status.st_mode))
        return Error::from_errno(EISDIR).message();
    if (!file.open(fd.get(), mode, QFileDevice::AutoCloseHandle))
        return file.errorString();
    fd.release();
    return std::nullopt;
}

} // namespace fsops
