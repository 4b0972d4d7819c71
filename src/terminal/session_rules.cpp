#include "terminal/session_rules.h"

#include "common/paths.h"
#include "platform/environment_text.h"
#include "platform/user_folders.h"

#include <algorithm>
#include <utility>

namespace session_rules {

namespace {

bool begins_line(const QString& text)
{
    return text.startsWith(QLatin1Char('\n')) || text.startsWith(QLatin1Char('\r'));
}

} // namespace

QString PendingLine::output(const QString& text)
{
    return takes_break(text) ? QLatin1Char('\n') + text : text;
}

bool PendingLine::takes_break(const QString& text)
{
    if (!m_open || text.isEmpty())
        return false;
    m_open = false;
    return !begins_line(text);
}

QString PendingLine::line(const QString& line)
{
    const bool was_open = std::exchange(m_open, true);
    return was_open ? QLatin1Char('\n') + line : line;
}

void CapturedOutput::append(const QString& text)
{
    m_text += text;
    m_open = !text.endsWith(QLatin1Char('\n'));
}

void CapturedOutput::output(const QString& text)
{
    if (text.isEmpty())
        return;
    m_run = 0;
    if (m_open && !begins_line(text))
        m_text += QLatin1Char('\n');
    append(text);
}

void CapturedOutput::line(const QString& line)
{
    m_run = 0;
    if (m_open)
        m_text += QLatin1Char('\n');
    m_text += line;
    m_open = true;
}

void CapturedOutput::program_output(quint64 run, const QString& text)
{
    if (text.isEmpty())
        return;
    if (m_run != run)
        output(text);
    else
        append(text);
    m_run = run;
}

QString CapturedOutput::take_joined()
{
    const bool empty_last_line = m_open && (m_text.isEmpty() || m_text.endsWith(QLatin1Char('\n')));
    QString text = std::exchange(m_text, QString());
    *this = CapturedOutput();
    if (empty_last_line)
        text += QLatin1Char('\n');
    return text;
}

QString CapturedOutput::take_lines()
{
    // A program's output ends where the program ended it.
    const bool open = m_open && m_run == 0;
    QString text = std::exchange(m_text, QString());
    *this = CapturedOutput();
    if (open)
        text += QLatin1Char('\n');
    return text;
}

QString ProgramOutput::red(const QString& text)
{
    if (text.isEmpty())
        return text;
    // The reset goes before a final line feed: after it, it would be a line
    // of its own in a redirection.
    if (text.endsWith(QLatin1Char('\n')))
        return QStringLiteral("\x1b[31m") + text.chopped(1) + QStringLiteral("\x1b[0m\n");
    return QStringLiteral("\x1b[31m") + text + QStringLiteral("\x1b[0m");
}

QString program_search_path(const QMap<QString, QString>& env)
{
    const auto path = env.constFind(QStringLiteral("PATH"));
    return path != env.constEnd() ? *path : platform::environment_text("PATH");
}

QString resolve_path(const QString& cwd, const QString& path)
{
    if (path.isEmpty())
        return cwd;
    const QString resolved = paths::normalize(paths::join(cwd, path));
    // Normalising drops what makes "f/" and "f/." name a folder; the
    // separator kept says it to every call the path reaches.
    const bool names_folder = path.endsWith(paths::SEPARATOR) || path.endsWith(QLatin1String("/."));
    return names_folder && !paths::names_folder(resolved) ? resolved + paths::SEPARATOR : resolved;
}

namespace {

bool login_name_character(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_'
        || u == '-';
}

} // namespace

QString expand_home(const QString& word)
{
    if (!word.startsWith(QLatin1Char('~')))
        return word;
    const qsizetype end = word.indexOf(paths::SEPARATOR);
    const QStringView name = QStringView(word).mid(1, end < 0 ? -1 : end - 1);
    // Any other character (a quote, a "$") makes the word a plain name, as
    // in a shell that knows no such user.
    if (!std::all_of(name.begin(), name.end(), login_name_character))
        return word;
    return platform::expand_user(word);
}

bool ends_unquoted_word(QChar c)
{
    // White space as Perl's \s reads it, Unicode's included.
    const bool blank = c.isSpace() || c.unicode() == 0x180E;
    return blank || c == QLatin1Char('|') || c == QLatin1Char('>') || c == QLatin1Char('<');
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
    if (!path.isEmpty() && std::all_of(path.begin(), path.end(), plain_character))
        return path;
    return quoted_input_word(path, QLatin1Char('"'));
}

std::optional<QString> quoted_input_word(const QString& text, QChar quote)
{
    if (text.contains(QLatin1Char(';')))
        return std::nullopt;
    const bool fits_double = std::none_of(text.begin(), text.end(), live_in_double_quotes);
    const bool fits_single = !text.contains(QLatin1Char('\''));
    const bool single_first = quote == QLatin1Char('\'');
    if (fits_double && !(single_first && fits_single))
        return QLatin1Char('"') + text + QLatin1Char('"');
    if (fits_single)
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    return std::nullopt;
}

QString left_out_warning(const QString& subject, const QString& name)
{
    return subject + QStringLiteral(" left out, it cannot be written as one word: ") + name;
}

} // namespace session_rules
