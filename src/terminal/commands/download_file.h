#pragma once

#include "common/atomic_write.h"
#include "platform/file_descriptor.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace http_transfer {

// The file a download is saved to. A regular file, or one still to be made,
// is replaced whole, as FileRewrite replaces a file: the body goes to a new
// file in its folder, with no name while it comes in where the file system
// allows, and takes the file's name only once the whole body is in, so a
// transfer that fails or is cut off leaves neither a cut-off file under that
// name nor anything beside it, and an existing file stays as it was. A link
// is written through to its target; a replaced file keeps its permission
// bits, owner, POSIX ACL and extended attributes, which the new file takes
// only when complete (until then it is the user's alone to read). Where no
// new file can be made there (a folder the user may not write), or it
// cannot take all the file carries or the file's name (a file mounted on
// its own), the body waits in a scratch file until complete, costing no
// memory, and is then written into the file itself. A file the user may not write is not replaced. The null device
// takes the body as it comes; any other device, a pipe or a socket is
// refused ("Not a regular file"). Every failure throws
// http_transfer::Failure.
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
    void open_null_device();

    QString m_shown;
    // The null device, written as it stands.
    platform::UniqueFd m_device;
    // A file, replaced whole.
    std::optional<FileRewrite> m_file;
};

} // namespace http_transfer
