#include "terminal/commands/download_file.h"

#include "common/file_ops.h"
#include "common/paths.h"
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
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            fail(EISDIR);
        if (!S_ISREG(st.st_mode)) {
            // A pipe without a reader would hold the terminal: refused at
            // once instead. Once open, writes wait for the reader.
            m_fd = platform::UniqueFd(::open(name.constData(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (!m_fd.valid() || ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) & ~O_NONBLOCK) != 0)
                fail(errno);
            return;
        }
        // Refused as opening it for writing would be; root keeps its rights.
        if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
            fail(errno);
        m_replaced = st;
        open_beside(fsops::real_path(path));
        return;
    }
    if (errno != ENOENT)
        fail(errno);
    // A link that points nowhere yet names the file to make.
    open_beside(fsops::is_symlink(path) ? paths::join(paths::dirname(path), fsops::read_link(path)) : path);
}

DownloadFile::~DownloadFile()
{
    if (!m_done && !m_partial.isEmpty())
        ::unlink(m_partial.constData());
}

void DownloadFile::open_beside(const QString& target)
{
    const QString absolute = paths::absolute(target);
    m_target = fsops::encode(absolute);
    QString partial;
    try {
        // What replaces a file stays private until it takes that file's
        // mode: the new content is no one else's to read meanwhile.
        m_fd = platform::UniqueFd(fsops::create_temporary_beside(absolute, m_replaced ? 0600 : 0666, &partial));
    } catch (const fsops::Error& error) {
        fail(error.code());
    }
    m_partial = fsops::encode(partial);
}

void DownloadFile::write(const QByteArray& piece)
{
    if (fsops::file_system().write_data(m_fd.get(), piece.constData(), size_t(piece.size())) != 0)
        fail(errno);
}

void DownloadFile::commit()
{
    if (m_replaced) {
        // The owner is kept where the user may give files away (root);
        // else the new file is the user's and set-ID bits do not carry
        // over. A file system that keeps no modes (a FAT stick) is left
        // as it made the file.
        struct stat made {};
        if (::fstat(m_fd.get(), &made) == 0) {
            if ((made.st_uid != m_replaced->st_uid || made.st_gid != m_replaced->st_gid)
                && ::fchown(m_fd.get(), m_replaced->st_uid, m_replaced->st_gid) == 0)
                ::fstat(m_fd.get(), &made);
            ::fchmod(m_fd.get(), fsops::carried_mode(made, *m_replaced));
        }
    }
    if (!fsops::close_written(m_fd))
        fail(errno);
    if (!m_partial.isEmpty() && ::rename(m_partial.constData(), m_target.constData()) != 0)
        fail(errno);
    m_done = true;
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
