#pragma once

#include <QFile>
#include <QString>

#include <optional>

// Opens the file a redirection writes, without ever waiting: commands run on
// the GUI thread, and opening a named pipe would hold the window until a
// reader came. Only a regular file (made when missing, links followed) or
// the null device is written; anything else is refused unopened as "Not a
// regular file". The check is made before opening and again on what was
// opened, so a pipe put in the file's place meanwhile is refused too.
class RedirectionTarget {
public:
    enum class Mode { Replace, Append };

    // Opens `path` into `file` for writing: emptied for Replace (only once
    // it is known to be a regular file), written at its end for Append.
    // Returns why it could not, in the system's words, or nothing.
    static std::optional<QString> open(const QString& path, Mode mode, QFile& file);
};
