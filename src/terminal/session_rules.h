#pragma once

#include <QString>

// Rules every session follows the same way, whether it has a screen or
// only records what commands print (tests).
namespace session_rules {

// The line rule of print_line: a line's break goes before the line, when a
// line printed earlier is still open, so lines never run together and no
// empty line is left before the next prompt.
class PendingLine {
public:
    // What print_output writes for `text`: a break first when a line is
    // open and `text` does not begin a line of its own. An empty text
    // leaves an open line open.
    QString output(const QString& text);
    // What print_line writes for `line`; the line is open afterwards.
    QString line(const QString& line);
    // True while the last line printed with print_line has no break yet.
    bool open() const { return m_open; }
    void reset() { m_open = false; }

private:
    bool m_open = false;
};

// A path word as commands take it: "" is `cwd`; a leading "~" is the home
// folder (or the folder of that name beside it); the rest joined to `cwd`
// and normalised as text, with nothing checked on disk.
QString resolve_path(const QString& cwd, const QString& path);

} // namespace session_rules
