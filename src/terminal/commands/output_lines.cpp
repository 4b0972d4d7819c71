/*
 * Gathers a run's output lines until the collector is destroyed, turns exceptions into message
 * text, and sorts command words into flags and operands. Both error functions first ask file_error
 * whether the exception is a file operation's failure, and fall back to the exception's own
 * message when it is not.
 */
#include "terminal/commands/output_lines.h"

#include "common/file_ops.h"
#include "platform/text_error.h"
#include "terminal/command_session.h"

#include <cerrno>
#include <optional>

namespace file_commands {

OutputLines::OutputLines(CommandSession& session)
    : m_session(session)
{
}

void OutputLines::add(const QString& line)
{
    // The count decides, not the text, so an empty first line still gets its separator: "" then
    // "a" gives "\na".
    if (m_count++ > 0)
        m_text += QLatin1Char('\n');
    m_text += line;
}

OutputLines::~OutputLines()
{
    if (m_count == 0)
        return;
    // Destructors are noexcept by default, so an exception leaving this one would end the program.
    try {
        m_session.print_output(m_text);
    } catch (...) {
        // Nothing can be reported while an earlier error is on its way out.
    }
}

namespace {

// `error` as a file operation's failure, when it is one. encode's refusal
// of a name is such a failure: nothing reached the system.
std::optional<fsops::Error> file_error(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const fsops::Error*>(&error))
        return *failure;
    if (const auto* refusal = dynamic_cast<const fsops::NameHoldsNul*>(&error))
        return fsops::Error::from_errno(EINVAL, refusal->text());
    return std::nullopt;
}

} // namespace

QString error_text(const std::exception& error)
{
    if (const std::optional<fsops::Error> failure = file_error(error))
        return failure->text();
    return TextError::message_of(error);
}

QString error_text_for(const std::exception& error, const QString& operand)
{
    if (const std::optional<fsops::Error> failure = file_error(error)) {
        // The paths are compared as exact text: "./a" against the operand "a" gives the longer
        // form.
        if (failure->path().isEmpty() || failure->path() == operand)
            return failure->message();
        return failure->text();
    }
    return error_text(error);
}

ScannedWords scan_words(const QStringList& args)
{
    ScannedWords scanned;
    for (const QString& word : args) {
        if (word.startsWith(QLatin1String("--"))) {
            scanned.flags.insert(word);
        } else if (word.startsWith(QLatin1Char('-')) && word.size() > 1) {
            // Letters lose their dash while long words keep theirs: "-rf" gives "r" and "f",
            // "--all" stays "--all".
            for (qsizetype i = 1; i < word.size(); ++i)
                scanned.flags.insert(QString(word.at(i)));
        } else {
            scanned.operands.append(word);
        }
    }
    return scanned;
}

void FirstUnsupportedWord::option(const QString& option)
{
    note(QStringLiteral("option ") + option + QStringLiteral(" is not supported"));
}

void FirstUnsupportedWord::member_name(const QString& name)
{
    note(QStringLiteral("member names are not supported: ") + name);
}

void FirstUnsupportedWord::note(const QString& text)
{
    // Later words never replace the first, so callers must report them in command-line order.
    if (!m_text)
        m_text = text;
}

} // namespace file_commands
