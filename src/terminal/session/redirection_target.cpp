#include "terminal/session/redirection_target.h"

#include "common/file_ops.h"
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

const QString NOT_A_REGULAR_FILE = QStringLiteral("Not a regular file");

QString system_reason(int code)
{
    return fsops::Error::from_errno(code).message();
}

bool is_null_device(const struct stat& status)
{
    struct stat null_status {};
    return S_ISCHR(status.st_mode) && ::stat("/dev/null", &null_status) == 0 && S_ISCHR(null_status.st_mode)
        && status.st_rdev == null_status.st_rdev;
}

// Why `status` may not be written, or nothing.
std::optional<QString> refusal(const struct stat& status)
{
    if (S_ISDIR(status.st_mode))
        return system_reason(EISDIR);
    if (!S_ISREG(status.st_mode) && !is_null_device(status))
        return NOT_A_REGULAR_FILE;
    return std::nullopt;
}

} // namespace

std::optional<QString> RedirectionTarget::open(const QString& path, Mode mode, QFile& file)
{
    QByteArray name;
    try {
        name = fsops::encode(path);
    } catch (const fsops::NameHoldsNul&) {
        return fsops::NameHoldsNul::reason();
    }
    struct stat before {};
    if (::stat(name.constData(), &before) == 0) {
        if (auto refused = refusal(before))
            return refused;
    }

    // Not blocking and not truncating yet: should a pipe have taken the
    // file's place since, opening it fails (no reader) or returns at once,
    // and the check below refuses it before anything is written.
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : 0);
    platform::UniqueFd fd(::open(name.constData(), flags, 0666));
    if (!fd.valid())
        return errno == ENXIO ? NOT_A_REGULAR_FILE : system_reason(errno);

    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return system_reason(errno);
    if (auto refused = refusal(opened))
        return refused;
    const int status_flags = ::fcntl(fd.get(), F_GETFL);
    if (status_flags == -1 || ::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK) == -1)
        return system_reason(errno);
    if (mode == Mode::Replace && S_ISREG(opened.st_mode) && ::ftruncate(fd.get(), 0) != 0)
        return system_reason(errno);

    QIODevice::OpenMode open_mode = QIODevice::WriteOnly;
    if (mode == Mode::Append)
        open_mode |= QIODevice::Append;
    if (!file.open(fd.get(), open_mode, QFileDevice::AutoCloseHandle))
        return file.errorString();
    fd.release();
    return std::nullopt;
}
