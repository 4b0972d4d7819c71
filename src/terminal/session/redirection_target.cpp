#include "terminal/session/redirection_target.h"

#include "common/file_ops.h"
#include "common/named_file.h"
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::optional<QString> RedirectionTarget::open(const QString& path, Mode mode)
{
    // Opened without waiting and not emptied yet: a folder, a pipe, a socket
    // or a device but the null device is refused before anything is emptied
    // or written. Written at the file's end even once emptied, so what
    // another program appends meanwhile is followed, never written over.
    platform::UniqueFd fd;
    try {
        fd = fsops::open_without_waiting(path, O_WRONLY | O_CREAT | O_APPEND, 0666);
    } catch (const fsops::NameHoldsNul&) {
        return fsops::NameHoldsNul::reason();
    } catch (const fsops::Error& error) {
        return error.message();
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return fsops::Error::from_errno(errno).message();
    if (mode == Mode::Replace && S_ISREG(opened.st_mode) && ::ftruncate(fd.get(), 0) != 0)
        return fsops::Error::from_errno(errno).message();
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
