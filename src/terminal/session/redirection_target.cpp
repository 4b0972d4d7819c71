#include "terminal/session/redirection_target.h"

#include "common/file_ops.h"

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

RedirectionTarget::RedirectionTarget() = default;

RedirectionTarget::~RedirectionTarget() = default;

std::optional<QString> RedirectionTarget::open(const QString& path, Mode mode)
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
        return open_existing(path, mode);
    }
    if (errno != ENOENT)
        return system_reason(errno);
    // Appending to a file still to be made makes it as replacing does.
    m_rewrite.emplace(path, -1, FileRewrite::Sync::None);
    return m_rewrite->prepare();
}

std::optional<QString> RedirectionTarget::open_existing(const QString& path, Mode mode)
{
    // Opened for writing, so a file that may not be written is refused as
    // before; not blocking and not emptied: should a pipe have taken the
    // file's place since, opening it fails (no reader) or returns at once,
    // and the check below refuses it before anything is written.
    const int append = mode == Mode::Append ? O_APPEND : 0;
    platform::UniqueFd fd(::open(fsops::encode(path).constData(), O_WRONLY | append | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return errno == ENXIO ? NOT_A_REGULAR_FILE : system_reason(errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return system_reason(errno);
    if (auto refused = refusal(opened))
        return refused;
    if (!S_ISREG(opened.st_mode)) {
        // The null device keeps nothing: it is written as it stands.
        m_device = platform::UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        return m_device.valid() ? std::nullopt : std::optional<QString>(system_reason(errno));
    }
    if (mode == Mode::Append) {
        m_append.emplace(std::move(fd));
        return std::nullopt;
    }
    // The file opened is the one replaced.
    m_rewrite.emplace(path, fd.get(), FileRewrite::Sync::None);
    return m_rewrite->prepare();
}

std::optional<QString> RedirectionTarget::write(QByteArrayView piece)
{
    if (m_rewrite)
        return m_rewrite->append(piece);
    if (m_append)
        return m_append->append(piece);
    if (!platform::write_all(m_device.get(), piece.data(), size_t(piece.size())))
        return system_reason(errno);
    return std::nullopt;
}

std::optional<QString> RedirectionTarget::finish()
{
    if (m_rewrite)
        return m_rewrite->finish();
    if (m_append)
        return m_append->finish();
    if (!m_device.close())
        return system_reason(errno);
    return std::nullopt;
}
