/*
 * Stands in for a session by writing requests down instead of acting on them. Printed text goes
 * three ways: raw into a list, into the capture a pipe stage would read, and through the
 * pending-line state onto the screen text.
 */
#include "recording_session.h"

RecordingSession::RecordingSession(const QString& cwd)
    : m_cwd(cwd)
{
    const ThemeRecord* theme = terminal::THEMES().find(QString::fromLatin1(terminal::DEFAULT_THEME_NAME));
    m_theme.bg = theme->bg;
    m_theme.fg = theme->fg;
    m_theme.font_family = terminal::default_font_family();
    m_theme.font_size = 12;
    m_theme.ansi = theme->ansi;
}

void RecordingSession::run_system_command(const QStringList& words, WordList kind,
                                          const std::optional<QString>& input_data)
{
    m_system_calls.append(SystemCall{words, kind, input_data});
}

void RecordingSession::execute_command_line(const QString& cmd_text, bool echo)
{
    m_command_lines.append({cmd_text, echo});
}

void RecordingSession::clear_output()
{
    m_screen.clear();
    // Forgets any open line too, or the next print_line would start the emptied screen with a
    // break.
    m_pending_line.reset();
}

void RecordingSession::print_output(const QString& text)
{
    m_captured.append(text);
    m_capture.output(text);
    m_screen += m_pending_line.output(text);
}

void RecordingSession::print_line(const QString& text)
{
    m_captured.append(text);
    m_capture.line(text);
    m_screen += m_pending_line.line(text);
}

void RecordingSession::change_directory(const QString& folder)
{
    // Taken as given, unresolved and unchecked; later relative paths start from it.
    m_cwd = folder;
    m_directory_changes.append(folder);
}

QString RecordingSession::resolve_path(const QString& path) const
{
    return session_rules::resolve_path(m_cwd, path);
}

// Drops the captured text as well, but recorded calls, requests and the current folder stay.
void RecordingSession::clear()
{
    m_screen.clear();
    m_captured.clear();
    m_capture = session_rules::CapturedOutput();
    m_pending_line.reset();
}
