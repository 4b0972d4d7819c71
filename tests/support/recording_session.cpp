#include "recording_session.h"

#include "common/paths.h"

#include <QDir>

RecordingSession::RecordingSession(const QString& cwd)
    : m_cwd(cwd)
{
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
