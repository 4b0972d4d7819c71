#include "terminal/session_rules.h"

#include "common/paths.h"
#include "platform/user_folders.h"

#include <algorithm>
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

void CapturedOutput::add(const QString& text)
{
    if (m_any && !m_last_ends_line)
        m_text += QLatin1Char('\n');
    m_text += text;
    m_any = true;
    m_last_ends_line = text.endsWith(QLatin1Char('\n'));
    m_run = 0;
}

void CapturedOutput::add_piece(quint64 run, const QString& text)
{
    if (m_run != run || !m_any) {
        add(text);
        m_run = run;
        return;
    }
    m_text += text;
    if (!text.isEmpty())
        m_last_ends_line = text.endsWith(QLatin1Char('\n'));
}

QString CapturedOutput::take_joined()
{
    QString text = std::exchange(m_text, QString());
    *this = CapturedOutput();
    return text;
}

QString CapturedOutput::take_lines()
{
    const bool ended = m_last_ends_line;
    QString text = take_joined();
    if (!ended)
        text += QLatin1Char('\n');
    return text;
}

QString ProgramOutput::red(const QString& text)
{
    if (text.isEmpty())
        return text;
    return QStringLiteral("\x1b[31m") + text + QStringLiteral("\x1b[0m");
}

QString program_search_path(const QMap<QString, QString>& env)
{
    const auto path = env.constFind(QStringLiteral("PATH"));
    return path != env.constEnd() ? *path : qEnvironmentVariable("PATH");
}

QString resolve_path(const QString& cwd, const QString& path)
{
    if (path.isEmpty())
        return cwd;
    return paths::normalize(paths::join(cwd, paths::expand_user(path, platform::home_dir())));
}

namespace {

// True for a character that neither the command line nor the shell reads as
// anything but itself. The command line splits words at any white space,
// Unicode's included.
bool plain_character(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || QStringView(u"_@%+=:,./-").contains(c);
    return c.isSurrogate() || (c.isPrint() && !c.isSpace());
}

// The characters the shell still reads inside double quotes.
bool live_in_double_quotes(QChar c)
{
    return QStringView(u"$`\\\"").contains(c);
}

} // namespace

std::optional<QString> literal_input_word(const QString& path)
{
    if (path.contains(QLatin1Char(';')))
        return std::nullopt;
    if (!path.isEmpty() && std::all_of(path.begin(), path.end(), plain_character))
        return path;
    if (std::none_of(path.begin(), path.end(), live_in_double_quotes))
        return QLatin1Char('"') + path + QLatin1Char('"');
    if (!path.contains(QLatin1Char('\'')))
        return QLatin1Char('\'') + path + QLatin1Char('\'');
    return std::nullopt;
}

} // namespace session_rules
