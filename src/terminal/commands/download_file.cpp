#include "terminal/commands/download_file.h"

#include "common/file_ops.h"
#include "common/named_file.h"
#include "terminal/commands/http_transfer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace http_transfer {

DownloadFile::DownloadFile(const QString& path)
    : m_shown(path)
{
    QByteArray name;
    try {
        name = fsops::encode(path);
    } catch (const fsops::NameHoldsNul&) {
        fail(fsops::NameHoldsNul::reason());
    }
    // What stands there now, links followed: the file the save checks it
    // still writes. A link that points nowhere yet names the file to make.
    const platform::UniqueFd found(::open(name.constData(), O_PATH | O_CLOEXEC));
    if (found.valid()) {
        struct stat st {};
        if (::fstat(found.get(), &st) != 0)
            fail(errno);
        if (S_ISDIR(st.st_mode))
            fail(EISDIR);
        if (!S_ISREG(st.st_mode)) {
            open_null_device();
            return;
        }
        // Refused as opening it for writing would be; root keeps its rights.
        if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
            fail(errno);
    } else if (errno != ENOENT) {
        fail(errno);
    }
    // A download need not be on disk before it takes the name, as a
    // program's output written to a file is not.
    m_file.emplace(path, found.get(), FileRewrite::Sync::None);
    if (const auto fault = m_file->prepare())
        fail(*fault);
}

DownloadFile::~DownloadFile() = default;

void DownloadFile::open_null_device()
{
    // Only the null device takes a body as it comes. A pipe whose reader
    // stops, or a device that never drains, would hold the window's thread
    // in a write nothing can interrupt: refused at once, as every command
    // refuses them.
    try {
        m_device = fsops::open_without_waiting(m_shown, O_WRONLY | O_TRUNC);
    } catch (const fsops::Error& error) {
        fail(error.message());
    }
}

void DownloadFile::write(const QByteArray& piece)
{
    if (m_file) {
        if (const auto fault = m_file->append(piece))
            fail(*fault);
        return;
    }
    if (fsops::file_system().write_data(m_device.get(), piece.constData(), size_t(piece.size())) != 0)
        fail(errno);
}

void DownloadFile::commit()
{
    if (m_file) {
        if (const auto fault = m_file->finish())
            fail(*fault);
        return;
    }
    if (!fsops::close_written(m_device))
        fail(errno);
}

void DownloadFile::fail(int error) const
{
    fail(QString::fromLocal8Bit(std::strerror(error)));
}

void DownloadFile::fail(const QString& reason) const
{
    throw Failure(QStringLiteral("cannot write '") + m_shown + QStringLiteral("': ") + reason);
}

} // namespace http_transfer
