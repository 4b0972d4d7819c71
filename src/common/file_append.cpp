/*
 * Appends pieces through one owned descriptor; a failed write or close ends in fail(), whose
 * stored reason later calls return without touching the file.
 */
#include "common/file_append.h"

#include "common/file_ops.h"
#include "common/line_end.h"

#include <QByteArray>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

QString system_reason(int code)
{
    return fsops::Error::from_errno(code).message();
}

// Whether the file at `fd` is empty or ends in a line end (LF, or CR as the
// terminal's history also reads one); false when that cannot be told.
bool ends_a_line(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return false;
    if (status.st_size == 0)
        return true;
    char last = 0;
    // For a 10-byte file this reads offset 9, and pread leaves the file position alone.
    if (::pread(fd, &last, 1, status.st_size - 1) != 1)
        return false;
    return last == '\n' || last == '\r';
}

} // namespace

FileAppend::FileAppend(platform::UniqueFd fd, Start start)
    : m_fd(std::move(fd))
    , m_start(start)
{
}

FileAppend::~FileAppend() = default;

std::optional<QString> FileAppend::append(QByteArrayView piece)
{
    if (m_fault)
        return m_fault;
    // Declared outside the block because piece becomes a view into it and must stay valid until
    // the write.
    QByteArray after_line_end;
    if (m_start == Start::OnFreshLine) {
        // Changed before the check, so only the first piece, even an empty one, can get a line end
        // before it.
        m_start = Start::AtEnd;
        if (!ends_a_line(m_fd.get())) {
            after_line_end = QByteArray(TEXT_LINE_END).append(piece);
            piece = after_line_end;
        }
    }
    if (fsops::file_system().write_data(m_fd.get(), piece.data(), size_t(piece.size())) != 0)
        return fail();
    return std::nullopt;
}

std::optional<QString> FileAppend::finish()
{
    if (m_fault)
        return m_fault;
    if (!fsops::close_written(m_fd))
        return fail();
    return std::nullopt;
}

std::optional<QString> FileAppend::fail()
{
    // errno is read first, since closing the descriptor may overwrite it.
    m_fault = system_reason(errno);
    m_fd = platform::UniqueFd();
    return m_fault;
}
