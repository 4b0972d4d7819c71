#pragma once

#include "platform/file_descriptor.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

#include <optional>

namespace http_transfer {

// The file a download is saved to. The body goes to a new file beside it
// and takes the file's name only once the whole body is in, so a transfer
// that fails leaves neither a cut-off file under that name nor the new file
// behind, and an existing file stays as it was. A link is written through
// to its target; a replaced file keeps its permission bits and, where it
// can, its owner (else without set-ID bits), and the new file takes them
// only when complete: until then it is the user's alone to read. A file the
// user may not write is not replaced. A device or pipe (such as /dev/null)
// is written in place. Every failure throws http_transfer::Failure.
class DownloadFile {
public:
    // `path` is also the name shown in failure texts.
    explicit DownloadFile(const QString& path);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    void write(const QByteArray& piece);
    // Puts the finished file in place.
    void commit();

private:
    [[noreturn]] void fail(int error) const;
    [[noreturn]] void fail(const QString& reason) const;
    void open_beside(const QString& target);

    QString m_shown;
    QByteArray m_target;
    QByteArray m_partial;
    platform::UniqueFd m_fd;
    // The file the download replaces, as it was found.
    std::optional<struct stat> m_replaced;
    bool m_done = false;
};

} // namespace http_transfer
