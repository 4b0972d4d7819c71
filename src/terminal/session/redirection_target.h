#pragma once

#include "common/file_append.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

// The file a redirection writes, written as a shell writes it: the named
// file itself (a link followed to its file, made when missing with mode
// 0666 less the umask), emptied for ">" and appended to for ">>". Being the
// same file, it keeps its inode and other links, its mode, owner, ACL and
// extended attributes, a bind mount over it stays, and a program that holds
// it open goes on writing into it. Only writing it is asked: a file the user
// may write but not read, in a folder they may not write, is written. Each
// write and the close are checked; a failure is told in the system's words
// and leaves what was written, as in a shell (see FileAppend).
//
// It is opened without ever waiting: commands run on the GUI thread, and
// opening a named pipe would hold the window until a reader came. Only a
// regular file or the null device is written; anything else is refused
// unopened as "Not a regular file". The check is made before opening and
// again on what was opened, before anything is emptied or written, so a
// pipe put in the file's place meanwhile is refused too. The null device is
// written as it stands.
class RedirectionTarget {
public:
    enum class Mode { Replace, Append };

    // Gets `path` ready to be written: made, or emptied for Replace.
    // Returns why it cannot, or nothing.
    std::optional<QString> open(const QString& path, Mode mode);
    // Writes the next piece of the output; returns why it could not.
    std::optional<QString> write(QByteArrayView piece);
    // Closes the file; returns why that failed.
    std::optional<QString> finish();

private:
    std::optional<FileAppend> m_file;
};
