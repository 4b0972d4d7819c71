#pragma once

#include "platform/file_descriptor.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

#include <optional>

// Rewrites a file the user names (sed -i, nano) with new contents, or makes
// it when it is missing. A link is written through to its target.
//
// The new contents go into a replacement file in the same folder, renamed
// over the file only once every byte is on disk, so a failed write (a full
// disk, a size limit) leaves the old file whole. An existing file keeps its
// permission bits and its owner. Where no replacement can be made (a folder
// the user may not write) or it cannot take the file's owner (a group the
// user is not in), a file the user may write is rewritten in place instead:
// its old contents are held until the new ones are written, and put back if
// the write fails. A folder, a pipe or a device is refused and left as it was.
class FileRewrite {
public:
    explicit FileRewrite(const QString& path);
    ~FileRewrite();
    FileRewrite(const FileRewrite&) = delete;
    FileRewrite& operator=(const FileRewrite&) = delete;

    // Checks that the file can be rewritten and gets ready to write it,
    // changing nothing the user sees. Returns the reason it cannot.
    std::optional<QString> prepare();

    // The file as prepare found it; none for a file still to be made.
    const std::optional<struct stat>& original() const { return m_original; }

    // Writes `bytes` as the file's contents; prepare must have succeeded.
    // Returns the reason on failure.
    std::optional<QString> write(const QByteArray& bytes);

private:
    std::optional<QString> prepare_replacement();
    std::optional<QString> prepare_in_place();
    std::optional<QString> write_replacement(const QByteArray& bytes);
    std::optional<QString> write_in_place(const QByteArray& bytes);
    void drop_replacement();

    QString m_path;
    // The file written: `m_path` with its links resolved.
    QString m_target;
    std::optional<struct stat> m_original;
    QString m_replacement_path;
    platform::UniqueFd m_fd;
    bool m_in_place = false;
};

// prepare and write in one step.
std::optional<QString> rewrite_file(const QString& path, const QByteArray& bytes);

// Puts a new file holding `bytes` under the name `path`, a name derived from
// the user's file `original` (a backup): whatever entry stands there is
// replaced, a link included, and never written through. The file is made
// under a temporary name in the same folder and renamed over the name. It
// takes the owner, permission bits and times of `original`; when it cannot
// keep the owner it stays the writer's and loses the set-user-ID and
// set-group-ID bits. Returns the reason on failure, leaving the name as it
// was.
std::optional<QString> write_derived_file(const QString& path, const QByteArray& bytes, const struct stat& original);
