#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

class CommandSession;

namespace fsops {
class Error;
}

// Helpers shared by the file-system and archive commands.
namespace file_commands {

// Collects the lines of one run and writes them with one print_output call,
// joined by single line feeds, when the run ends, also when an error escapes
// it (the collected lines come first). A run without lines writes nothing.
class OutputLines {
public:
    explicit OutputLines(CommandSession& session);
    ~OutputLines();
    OutputLines(const OutputLines&) = delete;
    OutputLines& operator=(const OutputLines&) = delete;

    void add(const QString& line);

private:
    CommandSession& m_session;
    // The lines so far, already joined: a run of long lines is held once.
    QString m_text;
    qsizetype m_count = 0;
};

// The text of an error as the "...: error: " messages show it: a file
// operation's message with the path it concerns, an archive's message, or
// whatever else the error says.
QString error_text(const std::exception& error);

// The system's message of a file operation alone when it concerns `operand`
// itself (the message names the operand already), else with its path.
QString error_text_for(const std::exception& error, const QString& operand);

// Option words read the common way: a word beginning with "--" is one flag;
// any other word beginning with "-" (not "-" alone) gives each of its later
// characters as a flag; every other word is an operand.
struct ScannedWords {
    QSet<QString> flags;
    QStringList operands;
};
ScannedWords scan_words(const QStringList& args);

// The first word of a command line that the command does not carry out, as
// its refusal names it: "option -k is not supported", "member names are not
// supported: a.txt". An archive command refuses such a word before it
// writes anything, rather than write more, or elsewhere, than asked.
class FirstUnsupportedWord {
public:
    // `option` as typed: "-k" for a letter of a group, a long word whole.
    void option(const QString& option);
    void member_name(const QString& name);
    // The refusal's text, or nothing when every word is carried out.
    const std::optional<QString>& text() const { return m_text; }

private:
    void note(const QString& text);

    std::optional<QString> m_text;
};

} // namespace file_commands
