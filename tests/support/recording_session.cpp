#include "recording_session.h"

#include "common/paths.h"

#include <QDir>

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
    m_line_pending = false;
}

void RecordingSession::print_output(const QString& text)
{
    m_captured.append(text);
    if (m_line_pending && !text.startsWith(QLatin1Char('\n')) && !text.startsWith(QLatin1Char('\r')))
        m_screen += QLatin1Char('\n');
    m_line_pending = false;
    m_screen += text;
}

void RecordingSession::print_line(const QString& text)
{
    m_captured.append(text);
    if (m_line_pending)
        m_screen += QLatin1Char('\n');
    m_screen += text;
    m_line_pending = true;
}

void RecordingSession::change_directory(const QString& folder)
{
    m_cwd = folder;
    m_directory_changes.append(folder);
}

QString RecordingSession::resolve_path(const QString& path) const
{
    if (path.isEmpty())
        return m_cwd;
    return paths::normalize(paths::join(m_cwd, paths::expand_user(path, QDir::homePath())));
}

void RecordingSession::clear()
{
    m_screen.clear();
    m_captured.clear();
    m_line_pending = false;
}
