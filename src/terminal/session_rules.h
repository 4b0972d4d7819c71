#pragma once

#include "common/text_decoding.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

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
    // The same as two writes: whether `text` takes a break before it, the
    // line no longer being owed one afterwards.
    bool takes_break(const QString& text);
    // What print_line writes for `line`; the line is open afterwards.
    QString line(const QString& line);
    // Owes the line written last its break, as print_line does: for a
    // command that ended with its line open.
    void owe_break() { m_open = true; }
    // True while the last line written is owed its break.
    bool open() const { return m_open; }
    void reset() { m_open = false; }

private:
    bool m_open = false;
};

// What a pipe stage or a redirected command printed while it was captured,
// kept as one growing text of lines. A text a command prints begins a line
// of its own, unless the line before has ended or the text begins with a
// line break itself; a line given to print_line stays a line even when it is
// empty or ends with a line feed (then its last line is empty). The output
// of one run of an outside program is one continuous text however many
// reads bring it, ended as the program ended it.
class CapturedOutput {
public:
    // A text given to print_output.
    void output(const QString& text);
    // A line given to print_line.
    void line(const QString& line);
    // The next piece of the output of program run `run` (never 0): it
    // continues that run's text when nothing else was printed in between.
    void program_output(quint64 run, const QString& text);
    // True while the last line has not ended.
    bool line_open() const { return m_open; }
    // The lines as the next pipe stage reads them: joined with line feeds,
    // with none after an open last line unless that line is empty (it would
    // be lost). The capture is empty afterwards.
    QString take_joined();
    // The lines as a redirection writes them, each ended with a line feed
    // but for an outside program's output at the end, which is written as
    // the program wrote it: so nothing printed gives nothing. The capture is
    // empty afterwards.
    QString take_lines();

private:
    void append(const QString& text);

    QString m_text;
    // The last line has not ended: print_line left it, or a text ended
    // without a line feed.
    bool m_open = false;
    // The program run whose output the text ends with, or 0.
    quint64 m_run = 0;
};

// How an outside program's output becomes the texts a session prints:
// each channel is one UTF-8 stream for the program's whole run, so a
// character cut between two reads stays whole; error text is shown in red,
// each read wrapped in the colour codes of its own. Output is bytes: each
// byte that is not part of valid UTF-8 is kept as itself (a lone surrogate,
// text::IllFormed::KeepBytes), so a file or another program gets exactly
// what the program wrote; what shows the text replaces them
// (text::kept_bytes_replaced).
class ProgramOutput {
public:
    // The text of the next read of standard output; empty when the read
    // only began a character.
    QString output(QByteArrayView bytes) { return m_out.decode(bytes); }
    // Likewise for standard error, in red.
    QString error(QByteArrayView bytes) { return red(m_err.decode(bytes)); }
    // What a program that ended inside a character leaves on each channel
    // (standard output first); empty texts where it did not.
    std::pair<QString, QString> finish() { return {m_out.finish(), red(m_err.finish())}; }

private:
    static QString red(const QString& text);

    text::Utf8StreamDecoder m_out{text::IllFormed::KeepBytes};
    text::Utf8StreamDecoder m_err{text::IllFormed::KeepBytes};
};

// A path word as commands take it: "" is `cwd`; anything else joined to
// `cwd` and normalised as text, with nothing checked on disk. A word that
// ends in "/" or "/." names a folder: its path keeps one trailing separator
// (paths::names_folder), so that no file is ever taken for it. A "~" in it
// is a name: the command line expanded the home references it was given
// unquoted (expand_home) before any command saw its words.
QString resolve_path(const QString& cwd, const QString& path);

// A word of the command line written without quotes, as a shell reads it:
// a leading "~" alone or before a "/" is the home folder, "~name" the home
// folder of the user of that name (a name of letters, digits, ".", "_" and
// "-" only) in the system's user database. Anything else, and a name that no
// user has, is returned as it is.
QString expand_home(const QString& word);

// A character that ends a word written without quotes on the command line:
// white space (Unicode's) and the operators "|", ">" and "<".
bool ends_unquoted_word(QChar c);

// The folders an outside program is looked up in: the session's PATH when
// it has one, else the program's own.
QString program_search_path(const QMap<QString, QString>& env);

// An absolute path written for the input line so that the session's command
// line and the shell that runs outside programs (/bin/sh) both read it as
// this one literal word: bare when nothing in it is special to either, else
// in double quotes when nothing in it stays live there for the shell, else in
// single quotes. Nothing when no such form exists: every ";" splits a line
// before its words are read, and a quoted word cannot hold the quote that
// encloses it, so a path with a ";", or with a "'" and one of $ ` \ ",
// cannot be written.
std::optional<QString> literal_input_word(const QString& path);

// `text` as one literal word in the quotes `quote` (a double or a single
// quote), or in the other kind when those cannot hold it; nothing when
// neither can or the text holds a ";", as above.
std::optional<QString> quoted_input_word(const QString& text, QChar quote);

// Why a name was left out of the input line, for the log: `subject` says
// what was left out ("Dropped path").
QString left_out_warning(const QString& subject, const QString& name);

} // namespace session_rules
