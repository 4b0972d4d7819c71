#pragma once

#include "common/atomic_write.h"
#include "platform/file_descriptor.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

// The file a redirection writes, opened without ever waiting: commands run
// on the GUI thread, and opening a named pipe would hold the window until a
// reader came. Only a regular file (made when missing, links followed) or
// the null device is written; anything else is refused unopened as "Not a
// regular file". The check is made before opening and again on what was
// opened, so a pipe put in the file's place meanwhile is refused too.
//
// A file gets the output whole or not at all: with Replace, and for a file
// still to be made, the output goes into a replacement that takes the
// file's name only once every write and its close succeeded (FileRewrite);
// with Append, a failed append is cut off again (WholeAppend). So a full
// disk leaves the file as it was, and the failure is told in the system's
// words. The null device is written as it stands.
class RedirectionTarget {
public:
    enum class Mode { Replace, Append };

    RedirectionTarget();
    ~RedirectionTarget();
    RedirectionTarget(const RedirectionTarget&) = delete;
    RedirectionTarget& operator=(const RedirectionTarget&) = delete;

    // Gets `path` ready to be written. Returns why it cannot, or nothing.
    std::optional<QString> open(const QString& path, Mode mode);
    // Writes the next piece of the output; returns why it could not.
    std::optional<QString> write(QByteArrayView piece);
    // Puts the output in place; returns why it could not.
    std::optional<QString> finish();

private:
    std::optional<QString> open_existing(const QString& path, Mode mode);

    // Replace, or a file still to be made.
    std::optional<FileRewrite> m_rewrite;
    // Append to a regular file.
    std::optional<WholeAppend> m_append;
    // The null device.
    platform::UniqueFd m_device;
};
