/*
 * Implements builtins that act on the terminal session itself: they clear its output, list its
 * registry, read and change its alias table, and run the lines of a file as commands in it. The
 * commands keep nothing between calls; lasting state is in the session, apart from one table here
 * that counts running source calls per session. A sourced file is read whole, split into lines as
 * bytes, then decoded and run line by line. Such a line may start another source run before the
 * first returns, which is why the count exists.
 */
#include "terminal/commands/shell.h"

#include "common/file_ops.h"
#include "common/named_file.h"
#include "terminal/command_registry.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>

namespace {

QString alias_line(const QString& name, const QString& value)
{
    return QStringLiteral("alias ") + name + QStringLiteral("='") + value + QLatin1Char('\'');
}

// A lone quote character passes too, since it both starts and ends the value; the caller must
// check the length before cutting off two characters.
bool enclosed_in_quotes(const QString& value)
{
    return (value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')));
}

// The lines of a file's bytes: each of LF, CR LF and CR ends a line.
QList<QByteArray> split_lines(const QByteArray& bytes)
{
    // Empty lines are kept, so that index + 1 is the line number in the file. For "a\r\n\nb" the
    // result is "a", "" and "b": the LF after a CR is skipped as part of the same break.
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes.at(i);
        if (c == '\n' || c == '\r') {
            lines.append(bytes.mid(start, i - start));
            if (c == '\r' && i + 1 < size && bytes.at(i + 1) == '\n')
                ++i;
            start = i + 1;
        }
    }
    // Only a last line without a break is left to add; a file that ends in a break gets no extra
    // empty line.
    if (start < size)
        lines.append(bytes.mid(start));
    return lines;
}

// How many source runs of each session are on the call stack.
QHash<const CommandSession*, int>& source_depths()
{
    static QHash<const CommandSession*, int> depths;
    return depths;
}

// Counts one source run for as long as it is in scope, so every way out of the run, an early
// return or an exception, lowers the count again.
class DepthScope {
public:
    explicit DepthScope(const CommandSession& session)
        : m_session(&session)
    {
        // A session not yet in the table starts at 0 here, so the outermost run sees a depth of 1.
        ++source_depths()[m_session];
    }
    ~DepthScope()
    {
        // The entry goes with the outermost run, so the table holds no pointer to a session that
        // has no source running.
        if (--source_depths()[m_session] == 0)
            source_depths().remove(m_session);
    }
    int depth() const { return source_depths().value(m_session); }

    // A copy would lower the count a second time when destroyed.
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    const CommandSession* m_session;
};

} // namespace

ClearCommand::ClearCommand()
    : Command(QStringLiteral("clear"), QStringLiteral("Clear the terminal screen"))
{
}

void ClearCommand::execute(CommandSession& session, const QStringList& args)
{
    Q_UNUSED(args);
    session.clear_output();
}

HelpCommand::HelpCommand()
    : Command(QStringLiteral("help"), QStringLiteral("Display information about builtin commands"))
{
}

void HelpCommand::execute(CommandSession& session, const QStringList& args)
{
    Q_UNUSED(args);
    session.print_output(QStringLiteral("Available commands:\n"));
    // Sorted by whole code points because comparing QStrings goes by UTF-16 units, which would put
    // characters above U+FFFF before those from U+E000 on.
    QList<Command*> commands = session.registry().list_commands();
    // By character code: "." first, digits, capitals, then lower case.
    std::stable_sort(commands.begin(), commands.end(),
                     [](const Command* a, const Command* b) { return a->name.toUcs4() < b->name.toUcs4(); });
    for (const Command* command : commands)
        session.print_output(QStringLiteral("  ") + command->name + QStringLiteral("\t\t") + command->description
                             + QLatin1Char('\n'));
}

AliasCommand::AliasCommand()
    : Command(QStringLiteral("alias"), QStringLiteral("Define or display aliases"))
{
}

void AliasCommand::execute(CommandSession& session, const QStringList& args)
{
    AliasTable& aliases = session.aliases();
    if (args.isEmpty()) {
        QStringList lines;
        for (const auto& [name, value] : aliases.items())
            lines.append(alias_line(name, value));
        if (!lines.isEmpty())
            session.print_output(lines.join(QLatin1Char('\n')));
        return;
    }

    // The words are rejoined so that a value split into several arguments comes back together:
    // "ll=ls" and "-l" give "ll=ls -l", hence the name "ll" and the value "ls -l". The whole call
    // is thus one definition.
    const QString definition = args.join(QLatin1Char(' '));
    // The first equals sign divides name from value, so the value may contain more of them.
    const qsizetype equals = definition.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        QString value = definition.mid(equals + 1);
        // One pair of quotes is removed before trimming, so blanks just inside the quotes are
        // dropped as well. A value of one quote character becomes empty.
        if (enclosed_in_quotes(value))
            value = value.size() >= 2 ? value.mid(1, value.size() - 2) : QString();
        aliases.insert(definition.left(equals).trimmed(), value.trimmed());
        return;
    }

    const QString& name = args.first();
    if (const QString* value = aliases.find(name))
        session.print_output(alias_line(name, *value));
    else
        session.print_output(QStringLiteral("alias: ") + name + QStringLiteral(": not found"));
}

UnaliasCommand::UnaliasCommand()
    : Command(QStringLiteral("unalias"), QStringLiteral("Remove alias definitions"))
{
}

void UnaliasCommand::execute(CommandSession& session, const QStringList& args)
{
    if (args.isEmpty()) {
        session.print_output(QStringLiteral("unalias: usage: unalias name [name ...]"));
        return;
    }
    // Missing names are gathered and reported together at the end, so one of them does not stop
    // the others from being removed.
    QStringList missing;
    for (const QString& name : args) {
        if (!session.aliases().remove(name))
            missing.append(QStringLiteral("unalias: ") + name + QStringLiteral(": not found"));
    }
    if (!missing.isEmpty())
        session.print_output(missing.join(QLatin1Char('\n')));
}

SourceCommand::SourceCommand()
    : SourceCommand(QStringLiteral("source"))
{
}

// Lets DotCommand register the same behaviour under another name; the messages begin with
// "source:" under either.
SourceCommand::SourceCommand(const QString& name)
    : Command(name, QStringLiteral("Execute commands from a file in the current shell"))
{
}

void SourceCommand::execute(CommandSession& session, const QStringList& args)
{
    if (args.isEmpty()) {
        session.print_output(QStringLiteral("source: filename argument required"));
        return;
    }

    // Must come before the check, as the depth includes this run: with MAX_DEPTH runs active, the
    // next one counts MAX_DEPTH + 1 and is refused.
    DepthScope depth(session);
    if (depth.depth() > MAX_DEPTH) {
        session.print_output(QStringLiteral("source: scripts nested more than ") + QString::number(MAX_DEPTH)
                             + QStringLiteral(" deep; not running ") + args.first());
        return;
    }

    const QString path = command_support::operand_path(session, args.first());
    if (fsops::is_dir(path)) {
        session.print_output(QStringLiteral("source: ") + path + QStringLiteral(": Is a directory"));
        return;
    }
    QFile file;
    if (const std::optional<QString> reason = fsops::open_named(file, path, QIODevice::ReadOnly)) {
        session.print_output(QStringLiteral("source: ") + path + QStringLiteral(": ") + *reason);
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it has got even on failure, so only the error state tells a broken
    // read from a short or empty file.
    if (file.error() != QFileDevice::NoError) {
        session.print_output(QStringLiteral("source: ") + path + QStringLiteral(": ") + file.errorString());
        return;
    }

    // The file is in the system's encoding; a line it cannot decode ends
    // the run, after the lines before it have run.
    const QList<QByteArray> lines = split_lines(bytes);
    // All bytes are already in memory, so a command that changes the file does not affect the
    // lines still to run.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A new decoder for each line, so no state or error carries over from the one before.
        // Decoding happens on conversion to QString, so hasError() has to be asked after that.
        QStringDecoder decoder(QStringDecoder::System);
        const QString line = QString(decoder.decode(lines.at(i))).trimmed();
        if (decoder.hasError()) {
            session.print_output(QStringLiteral("source: ") + path + QStringLiteral(": line ") + QString::number(i + 1)
                                 + QStringLiteral(" is not valid text in the system's encoding"));
            return;
        }
        // The line is already trimmed, so blank lines and indented comments are skipped too.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        session.execute_command_line(line, false);
    }
}

DotCommand::DotCommand()
    : SourceCommand(QStringLiteral("."))
{
}
