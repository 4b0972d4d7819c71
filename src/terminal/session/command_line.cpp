#include "terminal/session/session_scopes.h"

#include "common/name_text.h"
#include "common/text_decoding.h"
#include "platform/text_error.h"
#include "terminal/command.h"
#include "terminal/session_rules.h"

#include <QLineEdit>

#include <exception>

namespace {

// Hands a command its piped input, and puts it back to nothing whether the
// command returned or failed.
class StdinScope {
public:
    StdinScope(std::optional<QString>& field, const std::optional<QString>& value)
        : m_field(field)
    {
        m_field = value;
    }
    ~StdinScope() { m_field.reset(); }

    StdinScope(const StdinScope&) = delete;
    StdinScope& operator=(const StdinScope&) = delete;

private:
    std::optional<QString>& m_field;
};

// Counts a command as running while it runs, however it ends.
class RunningScope {
public:
    explicit RunningScope(int& count)
        : m_count(count)
    {
        ++m_count;
    }
    ~RunningScope() { --m_count; }

    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    int& m_count;
};

} // namespace

void TerminalSession::process_command()
{
    submit_line(input_line->text(), true);
}

void TerminalSession::submit_line(const QString& text, bool echo)
{
    if (program_running()) {
        input_line->clear();
        const bool secret = current_process_cmd
            && (*current_process_cmd == QLatin1String("ssh") || *current_process_cmd == QLatin1String("ssh.exe"));
        if (echo && !secret)
            print_output(text);
        // A name in the line (Tab completion's) goes as its own bytes.
        m_running_process->write(fsops::encode_text(text + QLatin1Char('\n')));
        return;
    }

    const QString line = text.trimmed();
    input_line->clear();
    if (line.isEmpty()) {
        if (echo)
            print_output(QLatin1Char('\n') + get_ansi_prompt());
        return;
    }
    if (command_history.isEmpty() || command_history.constLast() != line) {
        command_history.append(line);
        save_history_item(line);
    }
    history_index = static_cast<int>(command_history.size());
    execute_command_line(line, echo);
}

void TerminalSession::execute_command_line(const QString& cmd_text, bool echo)
{
    if (m_closing)
        return;
    BusyScope busy(*this);

    if (echo) {
        print_output(QLatin1Char('\n') + get_ansi_prompt() + QLatin1Char(' ') + cmd_text);
        print_output(QStringLiteral("\n"));
    }

    QStringList parts;
    for (const QString& piece : cmd_text.split(QLatin1Char(';'))) {
        const QString part = piece.trimmed();
        if (!part.isEmpty())
            parts.append(part);
    }

    for (const QString& part : parts) {
        const quint64 written = m_screen_texts;
        try {
            _execute_single_command(part);
        } catch (const LineAbort& abort) {
            print_output(abort.message);
            end_command_output(written);
            return;
        }
        // Closing the session, or the program ending while an outside
        // program still ran, stops the rest of the line.
        if (m_closing)
            return;
        end_command_output(written);
    }
}

void TerminalSession::end_command_output(quint64 texts_before)
{
    // A capture begins every text on a line of its own already. A command
    // that printed nothing leaves the line as it found it.
    if (!_capture_mode && m_screen_texts != texts_before && screen_line_open())
        m_pending_line.owe_break();
}

QStringList TerminalSession::_split_command(const QString& cmd_text)
{
    // Read by hand, not by a regular expression: the engine matches nothing
    // in text holding a byte kept from a name that is not UTF-8 (a lone
    // surrogate), and such a word must reach its command like any other.
    QStringList tokens;
    const qsizetype size = cmd_text.size();
    qsizetype at = 0;
    while (at < size) {
        const QChar c = cmd_text.at(at);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // A quoted token ends at its closing quote; without one, the
            // quote begins a plain word.
            const qsizetype close = cmd_text.indexOf(c, at + 1);
            if (close >= 0) {
                tokens.append(cmd_text.mid(at, close + 1 - at));
                at = close + 1;
                continue;
            }
        } else if (c == QLatin1Char('>')) {
            const bool twice = at + 1 < size && cmd_text.at(at + 1) == QLatin1Char('>');
            tokens.append(twice ? QStringLiteral(">>") : QStringLiteral(">"));
            at += twice ? 2 : 1;
            continue;
        } else if (c == QLatin1Char('|')) {
            tokens.append(QStringLiteral("|"));
            ++at;
            continue;
        } else if (session_rules::ends_unquoted_word(c)) {
            ++at;
            continue;
        }
        const qsizetype start = at;
        while (at < size && !session_rules::ends_unquoted_word(cmd_text.at(at)))
            ++at;
        tokens.append(cmd_text.mid(start, at - start));
    }
    return tokens;
}

QString TerminalSession::_unquote(const QString& s)
{
    if (s.size() >= 2
        && ((s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
            || (s.startsWith(QLatin1Char('\'')) && s.endsWith(QLatin1Char('\'')))))
        return s.mid(1, s.size() - 2);
    // One quote character alone begins and ends with that quote.
    if (s == QLatin1String("\"") || s == QLatin1String("'"))
        return QString();
    return s;
}

QString TerminalSession::_word(const QString& token)
{
    // A token that begins with "~" has no quotes around it; one written in
    // quotes is taken as written, so "~" in quotes is a name.
    if (token.startsWith(QLatin1Char('~')))
        return session_rules::expand_home(token);
    return _unquote(token);
}

void TerminalSession::_execute_single_command(const QString& cmd_text)
{
    QStringList tokens = _split_command(cmd_text);
    if (tokens.isEmpty())
        return;
    // Only the first word, and only once: an alias that names itself does
    // not loop.
    if (const QString* replacement = m_aliases.find(tokens.first()))
        tokens = _split_command(*replacement) + tokens.mid(1);
    if (tokens.isEmpty())
        return;
    if (tokens.contains(QStringLiteral("|"))) {
        _handle_pipes(tokens);
        return;
    }
    if (tokens.contains(QStringLiteral(">")) || tokens.contains(QStringLiteral(">>"))) {
        _handle_redirection(tokens);
        return;
    }
    _run_command(tokens);
}

void TerminalSession::_run_command(const QStringList& tokens, const std::optional<QString>& input_data)
{
    if (tokens.isEmpty())
        throw LineAbort{QStringLiteral("Syntax error: missing command")};
    const QString name = tokens.first();
    QStringList args;
    args.reserve(tokens.size() - 1);
    for (qsizetype i = 1; i < tokens.size(); ++i)
        args.append(_word(tokens.at(i)));

    if (dispatch(name, args, input_data))
        return;

    try {
        run_system_command(tokens, WordList::Typed, input_data);
    } catch (const std::exception& error) {
        print_output(QStringLiteral("Error: ") + TextError::message_of(error));
    }
}

bool TerminalSession::dispatch(const QString& name, const QStringList& args, const std::optional<QString>& input_data)
{
    const std::shared_ptr<Command> command = m_registry.get_shared_command(name);
    if (!command)
        return false;
    // Whatever escapes the command ends it with an error line, running out
    // of memory included (std::bad_alloc's text says so), and the session
    // goes on.
    try {
        // A command reads an outside program's stray bytes as it reads them
        // in a file.
        StdinScope input(m_stdin, input_data ? std::optional(text::kept_bytes_replaced(*input_data)) : std::nullopt);
        const RunningScope running(m_commands_running);
        command->execute(*this, args);
    } catch (const CommandError& error) {
        print_output(QStringLiteral("Error executing ") + name + QStringLiteral(": ") + error.text());
    } catch (const std::exception& error) {
        print_output(QStringLiteral("Error executing ") + name + QStringLiteral(": ") + TextError::message_of(error));
    } catch (...) {
        print_output(QStringLiteral("Error executing ") + name + QStringLiteral(": "));
    }
    return true;
}

bool TerminalSession::run_command_words(const QString& name, const QStringList& args)
{
    if (m_closing)
        return m_registry.get_command(name) != nullptr;
    BusyScope busy(*this);
    const quint64 written = m_screen_texts;
    const bool found = dispatch(name, args, std::nullopt);
    end_command_output(written);
    return found;
}

QString TerminalSession::resolve_path(const QString& path) const
{
    return session_rules::resolve_path(m_cwd, path);
}
