/*
 * Answers the chown command without changing the owner or group of a file. The constructor
 * registers the name and a description that carries the version. After that, execute prints the
 * version line, the help text or a fixed refusal, and the other arguments are not looked at.
 */
#include "terminal/commands/chown.h"

#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"

namespace {

const QString COMMAND_NAME = QStringLiteral("chown");
const QString VERSION = QStringLiteral("0.1.1");
const QString DESCRIPTION = QStringLiteral("Change file owner and group");

QString help_text()
{
    // join puts a line feed between entries and none after the last. The empty QString() entry
    // becomes the blank line above the options.
    return QStringList{
        QStringLiteral("Usage: ") + COMMAND_NAME + QStringLiteral(" [OPTION]... [OWNER][:[GROUP]] FILE..."),
        QStringLiteral("  or:  ") + COMMAND_NAME + QStringLiteral(" [OPTION]... --reference=RFILE FILE..."),
        DESCRIPTION,
        QString(),
        QStringLiteral("Options:"),
        QStringLiteral("  -R, --recursive       operate on files and directories recursively"),
        QStringLiteral("  --reference=RFILE     use RFILE's owner and group rather than specifying values"),
        QStringLiteral("  --version             output version information and exit"),
        QStringLiteral("  --help                display this help and exit"),
    }
        .join(QLatin1Char('\n'));
}

} // namespace

ChownCommand::ChownCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void ChownCommand::execute(CommandSession& session, const QStringList& args)
{
    // A true result means the answer has already been printed, so returning here keeps the refusal
    // from following it.
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;
    // Owners are not changed from the terminal; the answer says so.
    session.print_output(QStringLiteral("chown: not supported on Windows"));
}
