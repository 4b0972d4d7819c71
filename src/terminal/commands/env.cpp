/*
 * Lists, edits and expands the variables in the map that session.env() hands out by reference, so
 * what one command stores the next one reads. export with words splits each at its first equals
 * sign, takes off one pair of outer quotes, expands references through substitute() and stores the
 * result. With no words it prints the map, and env prints the same listing() without prefix or
 * quotes.
 */
#include "terminal/commands/env.h"

#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"

#include <algorithm>

namespace {

QString versioned(const char* text)
{
    return command_support::versioned_description(QString::fromLatin1(text),
                                                   QString::fromLatin1(env_commands::VERSION));
}

// ASCII letters and the underscore only: an accented letter neither starts nor continues a name.
bool is_name_start(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

// A digit may follow but not start a name, so "$1" is no reference and stays in the text as it is.
bool is_name_part(QChar c)
{
    return is_name_start(c) || (c.unicode() >= '0' && c.unicode() <= '9');
}

// The length of the reference to a variable at `at` in `text` ("$NAME", or
// "${NAME}" when `braced`), its name in `name`; 0 when there is none.
qsizetype reference_at(QStringView text, qsizetype at, bool braced, QStringView& name)
{
    // The caller has found a '$' at `at`; reading starts just behind it.
    qsizetype end = at + 1;
    if (braced) {
        if (end >= text.size() || text.at(end) != QLatin1Char('{'))
            return 0;
        ++end;
    }
    const qsizetype name_start = end;
    if (end >= text.size() || !is_name_start(text.at(end)))
        return 0;
    while (end < text.size() && is_name_part(text.at(end)))
        ++end;
    // Set before the closing brace is checked, so "${A" fills `name` and still returns 0: the
    // length must be tested before the name is used.
    name = text.mid(name_start, end - name_start);
    if (braced) {
        if (end >= text.size() || text.at(end) != QLatin1Char('}'))
            return 0;
        ++end;
    }
    // Counts the '$' and any braces: "${HOME}" gives 7, with the name "HOME".
    return end - at;
}

// One pass: every reference replaced by the value of its name. Inserted
// values are not searched again within the pass. Read by hand, since a
// regular expression matches nothing in a value holding a byte kept from a
// name that is not UTF-8.
QString substitute(const QString& text, bool braced, const QMap<QString, QString>& env)
{
    QString result;
    qsizetype start = 0;
    for (qsizetype at = text.indexOf(QLatin1Char('$')); at >= 0; at = text.indexOf(QLatin1Char('$'), at)) {
        QStringView name;
        const qsizetype length = reference_at(text, at, braced, name);
        if (length == 0) {
            // Steps past a '$' that starts no reference; without this the search would find the
            // same one for ever.
            ++at;
            continue;
        }
        // Copies the plain text since the last reference. With X=1, "a$X-b" gives "a", then "1",
        // and the tail "-b" is added after the loop.
        result += QStringView(text).mid(start, at - start);
        result += env.value(name.toString());
        at += length;
        start = at;
    }
    result += QStringView(text).mid(start);
    return result;
}

// The map's entries in order of their names, by character code.
QStringList listing(const QMap<QString, QString>& env, const QString& prefix, bool quoted)
{
    QStringList names = env.keys();
    // QMap orders its keys by UTF-16 unit, which puts a character above U+FFFF before U+E000 to
    // U+FFFF; comparing whole code points puts it after them.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    QStringList lines;
    lines.reserve(names.size());
    for (const QString& name : names) {
        const QString value = env.value(name);
        lines.append(prefix + name + QLatin1Char('=')
                     + (quoted ? QLatin1Char('"') + value + QLatin1Char('"') : value));
    }
    return lines;
}

} // namespace

ExportCommand::ExportCommand()
    : Command(QStringLiteral("export"), versioned("Set environment variables"))
{
}

QString ExportCommand::_expand_value(const QString& value, const QMap<QString, QString>& env)
{
    // The inner pass handles "$NAME", the outer one "${NAME}", and the order shows: if A holds
    // "${B}", "$A" ends as B's value, but if A holds "$B", "${A}" ends as the text "$B".
    return substitute(substitute(value, false, env), true, env);
}

void ExportCommand::execute(CommandSession& session, const QStringList& args)
{
    QMap<QString, QString>& env = session.env();
    if (args.isEmpty()) {
        const QStringList lines = listing(env, QStringLiteral("declare -x "), true);
        if (!lines.isEmpty())
            session.print_output(lines.join(QLatin1Char('\n')));
        return;
    }
    // Words are stored one by one, so "export A=1 B=$A" gives B the value 1.
    for (const QString& word : args) {
        // The first equals sign splits the word, so "A=b=c" stores "b=c" under A. A word without
        // one changes nothing.
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        QString value = word.mid(equals + 1);
        // A lone quote character both starts and ends the value; the size test below turns it into
        // the empty text.
        if ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''))))
            value = value.size() >= 2 ? value.mid(1, value.size() - 2) : QString();
        env.insert(word.left(equals), _expand_value(value, env));
    }
}

UnsetCommand::UnsetCommand()
    : Command(QStringLiteral("unset"), versioned("Unset environment variables"))
{
}

void UnsetCommand::execute(CommandSession& session, const QStringList& args)
{
    // Removing a name that is not in the map does nothing, so unknown names pass without a
    // message.
    for (const QString& name : args)
        session.env().remove(name);
}

EnvCommand::EnvCommand()
    : Command(QStringLiteral("env"), versioned("Print environment variables"))
{
}

void EnvCommand::execute(CommandSession& session, const QStringList& args)
{
    if (!args.isEmpty()) {
        session.print_output(QStringLiteral("env: running commands with modified environment not yet supported"));
        return;
    }
    const QStringList lines = listing(session.env(), QString(), false);
    if (!lines.isEmpty())
        session.print_output(lines.join(QLatin1Char('\n')));
}
