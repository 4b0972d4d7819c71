#include "terminal/commands/env.h"

#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

QString versioned(const char* text)
{
    return command_support::versioned_description(QString::fromLatin1(text),
                                                   QString::fromLatin1(env_commands::VERSION));
}

// One pass: every match of `pattern` replaced by the value of its name.
// Inserted values are not searched again within the pass.
QString substitute(const QString& text, const QRegularExpression& pattern, const QMap<QString, QString>& env)
{
    QString result;
    qsizetype start = 0;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(start, match.capturedStart() - start);
        result += env.value(match.captured(1));
        start = match.capturedEnd();
    }
    result += QStringView(text).mid(start);
    return result;
}

// The map's entries in order of their names, by character code.
QStringList listing(const QMap<QString, QString>& env, const QString& prefix, bool quoted)
{
    QStringList names = env.keys();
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
    static const QRegularExpression plain(QStringLiteral("\\$([a-zA-Z_][a-zA-Z0-9_]*)"));
    static const QRegularExpression braced(QStringLiteral("\\$\\{([a-zA-Z_][a-zA-Z0-9_]*)\\}"));
    return substitute(substitute(value, plain, env), braced, env);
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
    for (const QString& word : args) {
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        QString value = word.mid(equals + 1);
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
