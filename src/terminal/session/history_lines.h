#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// How the history file holds its entries: one line each, so that a line
// read back is the entry saved, whatever it holds. An entry with a line
// break in it (a pasted text, a dropped name) would otherwise come back as
// several entries, each one a command of its own.
namespace history_lines {

// Begins a line that holds an entry in escaped form. Typed lines never
// begin with it: it is a control character, and an entry that does begin
// with it is written escaped too.
inline constexpr QChar ESCAPED_MARK = QChar(char16_t(0x1E));

// The line that holds `entry`, without its line end: the entry itself when
// it holds no CR or LF and does not begin with ESCAPED_MARK (so files
// written before read the same), else ESCAPED_MARK and the entry with "\",
// CR and LF written as "\\", "\r" and "\n".
QString line_of(const QString& entry);

// The entries of a history file's text: LF, CR LF and CR each end a line,
// lines of white space only are skipped, and an escaped line gives back the
// entry it holds.
QStringList entries_of(const QString& text);

} // namespace history_lines
