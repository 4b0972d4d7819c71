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

std::optional<QString> RedirectionTarget::open(const QString& path, Mode mode)
{
    QByteArray name;
    try {
        name = fsops::encode(path);
    } catch (const fsops::NameHoldsNul&) {
        return fsops::NameHoldsNul::reason();
    }
    // A special file is refused before it is opened: opening a device may
    // act on it, and opening a pipe waits for a reader.
    struct stat found {};
    if (::stat(name.constData(), &found) == 0) {
        if (auto refused = refusal(found))
            return refused;
    } else if (errno != ENOENT) {
        return system_reason(errno);
    }
    // Not waiting, and not emptied yet: should a pipe have taken the file's
    // place since, opening it fails (no reader) or returns at once, and the
    // check below refuses it before anything is emptied or written. Written
    // at the file's end even once emptied, so what another program appends
    // meanwhile is followed, never written over.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY;
    platform::UniqueFd fd(fsops::file_system().open_file(name, flags, 0666));
    if (!fd.valid())
        return errno == ENXIO ? NOT_A_REGULAR_FILE : system_reason(errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return system_reason(errno);
    if (auto refused = refusal(opened))
        return refused;
    // Only the opening had to be kept from waiting.
    const int status_flags = ::fcntl(fd.get(), F_GETFL);
    if (status_flags == -1 || ::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK) == -1)
        return system_reason(errno);
    if (mode == Mode::Replace && S_ISREG(opened.st_mode) && ::ftruncate(fd.get(), 0) != 0)
        return system_reason(errno);
    m_file.emplace(std::move(fd));
    return std::nullopt;
}

std::optional<QString> RedirectionTarget::write(QByteArrayView piece)
{
    return m_file->append(piece);
}

std::optional<QString> RedirectionTarget::finish()
{
    return m_file->finish();
}
