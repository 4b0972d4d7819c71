/*
 * Turns each operand into one command line for the system's own tool (taskkill on Windows, kill or
 * pkill elsewhere) and prints what that tool answers. The words are scanned in full before
 * anything runs, so a force option counts for every target wherever it stands. Targets then run
 * one after another in the order typed, each with a tool call of its own.
 */
#include "terminal/commands/kill.h"

#include "platform/service.h"
#include "platform/system_tools.h"
#include "platform/text_error.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/system_support.h"

namespace {

const QString COMMAND_NAME = QStringLiteral("kill");
const QString DESCRIPTION = QStringLiteral("Terminate processes by PID or name");
const QString VERSION = QStringLiteral("0.1.0");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... PID|NAME..."), DESCRIPTION, {
        QStringLiteral("  -f, -9, --force       forcefully terminate the process"),
        QStringLiteral("  --version             output version information and exit"),
        QStringLiteral("  --help                display this help and exit"),
    });
}

// Decides between ending by number and ending by name: "1234" is a PID, while "12a" and the empty
// text are names.
bool is_pid(const QString& target)
{
    if (target.isEmpty())
        return false;
    for (const QChar c : target) {
        if (!c.isDigit())
            return false;
    }
    return true;
}

// pkill reads its pattern as an extended regular expression matched
// anywhere in a process name; escaped and matched whole, it ends only the
// processes of exactly the name typed.
QString literal_pattern(const QString& name)
{
    // A backslash goes before each character the pattern syntax would interpret: "a.out" becomes
    // "a\.out", so the dot no longer matches any character.
    QString pattern;
    for (const QChar c : name) {
        if (QStringView(u"\\.[](){}*+?|^$").contains(c))
            pattern.append(QLatin1Char('\\'));
        pattern.append(c);
    }
    return pattern;
}

// Program name first, then its arguments as separate words. With force, "firefox" gives pkill -9
// -x -- firefox, and "1234" gives kill -9 1234.
QStringList tool_line(const QString& target, bool force, bool windows)
{
    QStringList line;
    if (windows) {
        line.append(QStringLiteral("taskkill"));
        if (force)
            line.append(QStringLiteral("/F"));
        if (is_pid(target)) {
            line << QStringLiteral("/PID") << target;
        } else {
            // taskkill matches image names with their extension, so "notepad" becomes
            // "notepad.exe". Case is ignored only for this test; the name is passed on as typed.
            const bool has_extension = target.toLower().endsWith(QLatin1String(".exe"));
            line << QStringLiteral("/IM") << (has_extension ? target : target + QStringLiteral(".exe"));
        }
        return line;
    }
    line.append(is_pid(target) ? QStringLiteral("kill") : QStringLiteral("pkill"));
    if (force)
        line.append(QStringLiteral("-9"));
    if (is_pid(target))
        line.append(target);
    else
        line << QStringLiteral("-x") << QStringLiteral("--") << literal_pattern(target);
    return line;
}

} // namespace

KillCommand::KillCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void KillCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    bool force = false;
    QStringList targets;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args.at(i);
        if (word == QLatin1String("-f") || word == QLatin1String("--force") || word == QLatin1String("-9")) {
            force = true;
        } else if (word == QLatin1String("-s") || word == QLatin1String("-n") || word == QLatin1String("--signal")) {
            // These options name a signal in the next word; that word is
            // never a process ("kill -s 9 1234" must not end process 9).
            ++i;
        } else if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
            // Other option words are dropped without a message. A lone "-" is not an option and
            // falls through to the targets.
            continue;
        } else {
            targets.append(word);
        }
    }
    if (targets.isEmpty()) {
        session.print_line(QStringLiteral("kill: missing operand"));
        return;
    }

    const bool windows = system_support::platform_name().toLower() == QLatin1String("windows");
    platform::SystemTools& tools = platform::service<platform::SystemTools>();
    for (const QString& target : targets) {
        // Caught inside the loop, so a target that throws gets its own message and the remaining
        // ones are still tried.
        try {
            system_support::print_tool_output(session, tools.run(tool_line(target, force, windows)));
        } catch (const std::exception& error) {
            session.print_line(QStringLiteral("kill: error processing '") + target + QStringLiteral("': ")
                               + TextError::message_of(error));
        }
    }
}
