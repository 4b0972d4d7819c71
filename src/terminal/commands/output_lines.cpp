#include "terminal/commands/output_lines.h"

#include "common/file_ops.h"
#include "platform/text_error.h"
#include "terminal/command_session.h"

namespace file_commands {

OutputLines::OutputLines(CommandSession& session)
    : m_session(session)
{
}

void OutputLines::add(const QString& line)
{
    if (m_count++ > 0)
        m_text += QLatin1Char('\n');
    m_text += line;
}

OutputLines::~OutputLines()
{
    if (m_count == 0)
        return;
    try {
        m_session.print_output(m_text);
    } catch (...) {
        // Nothing can be reported while an earlier error is on its way out.
    }
}

QString error_text(const std::exception& error)
{
    if (const auto* file_error = dynamic_cast<const fsops::Error*>(&error))
        return file_error->text();
    return TextError::message_of(error);
}

QString error_text_for(const std::exception& error, const QString& operand)
{
    if (const auto* file_error = dynamic_cast<const fsops::Error*>(&error)) {
        if (file_error->path().isEmpty() || file_error->path() == operand)
            return file_error->message();
        return file_error->text();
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
            for (qsizetype i = 1; i < word.size(); ++i)
                scanned.flags.insert(QString(word.at(i)));
        } else {
            scanned.operands.append(word);
        }
    }
    return scanned;
}

} // namespace file_commands
