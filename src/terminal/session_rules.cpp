#include "terminal/session_rules.h"

#include "common/paths.h"
#include "platform/user_folders.h"

#include <utility>

namespace session_rules {

QString PendingLine::output(const QString& text)
{
    if (!m_open || text.isEmpty())
        return text;
    m_open = false;
    if (text.startsWith(QLatin1Char('\n')) || text.startsWith(QLatin1Char('\r')))
        return text;
    return QLatin1Char('\n') + text;
}

QString PendingLine::line(const QString& line)
{
    const bool was_open = std::exchange(m_open, true);
    return was_open ? QLatin1Char('\n') + line : line;
}

QString resolve_path(const QString& cwd, const QString& path)
{
    if (path.isEmpty())
        return cwd;
    return paths::normalize(paths::join(cwd, paths::expand_user(path, platform::home_dir())));
}

} // namespace session_rules
