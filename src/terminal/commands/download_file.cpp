#include "terminal/commands/download_file.h"

#include "terminal/commands/http_transfer.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace http_transfer {
namespace {

// Bytes of the file's own name kept in the name of the file being written,
// so that name stays within the file system's limit.
constexpr qsizetype NAME_BYTES_KEPT = 200;
constexpr int NAME_TRIES = 100;

QByteArray shortened(QByteArray name)
{
    if (name.size() <= NAME_BYTES_KEPT)
        return name;
    qsizetype cut = NAME_BYTES_KEPT;
    // Not inside a UTF-8 character.
    while (cut > 0 && (quint8(name.at(cut)) & 0xC0) == 0x80)
        --cut;
    name.truncate(cut);
    return name;
}

} // namespace

DownloadFile::DownloadFile(const QString& path)
    : m_shown(path)
{
    const QByteArray name = QFile::encodeName(path);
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
        m_replaces = true;
        m_owner = st.st_uid;
        m_group = st.st_gid;
        m_mode = st.st_mode;
        open_beside(QFileInfo(path).canonicalFilePath());
        return;
    }
    if (errno != ENOENT)
        fail(errno);
    // A link that points nowhere yet names the file to make.
    const QFileInfo info(path);
    open_beside(info.isSymLink() ? info.symLinkTarget() : path);
}

DownloadFile::~DownloadFile()
{
    if (!m_done && !m_partial.isEmpty())
        ::unlink(m_partial.constData());
}

void DownloadFile::open_beside(const QString& target)
{
    const QFileInfo info(target);
    m_target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray prefix = QFile::encodeName(info.absolutePath()) + "/." + shortened(QFile::encodeName(info.fileName()))
        + ".part-";
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        m_partial = prefix + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        m_fd = platform::UniqueFd(
            ::open(m_partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (m_fd.valid())
            return;
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    m_partial.clear();
    fail(error);
}

void DownloadFile::write(const QByteArray& piece)
{
    if (!platform::write_all(m_fd.get(), piece.constData(), size_t(piece.size())))
        fail(errno);
}

void DownloadFile::commit()
{
    if (m_replaces) {
        // The owner is kept where the user may give files away (root);
        // else the new file is the user's and set-ID bits do not carry
        // over. A file system that keeps no modes (a FAT stick) is left
        // as it made the file.
        struct stat made {};
        const bool same_owner = ::fstat(m_fd.get(), &made) == 0
            && ((made.st_uid == m_owner && made.st_gid == m_group) || ::fchown(m_fd.get(), m_owner, m_group) == 0);
        mode_t mode = m_mode & 07777;
        if (!same_owner)
            mode &= ~mode_t(S_ISUID | S_ISGID);
        ::fchmod(m_fd.get(), mode);
    }
    if (!m_fd.close())
        fail(errno);
    if (!m_partial.isEmpty() && ::rename(m_partial.constData(), m_target.constData()) != 0)
        fail(errno);
    m_done = true;
}

void DownloadFile::fail(int error) const
{
    throw Failure(QStringLiteral("cannot write '") + m_shown + QStringLiteral("': ")
                  + QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace http_transfer
