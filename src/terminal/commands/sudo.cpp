/*
 * Answers the version and help options and meets any other call with one fixed message, without
 * looking at the command words.
 */
#include "terminal/commands/sudo.h"

#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"

namespace {

// The constructor reads these when it runs, so a SudoCommand must not be built during another
// source file's static initialisation, where they may still be empty.
const QString COMMAND_NAME = QStringLiteral("sudo");
const QString DESCRIPTION = QStringLiteral("Execute a command as another user");
const QString VERSION = QStringLiteral("0.1.0");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... COMMAND"), DESCRIPTION, {
        QStringLiteral("  --version     output version information and exit"),
        QStringLiteral("  --help        display this help and exit"),
    });
}

} // namespace

SudoCommand::SudoCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void SudoCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;
    // Nothing runs as another user: the words are never run.
    session.print_line(QStringLiteral("sudo: not supported on Windows. Please run the application as Administrator."));
}
