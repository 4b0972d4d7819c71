/*
 * Supplies the scp wording for the shared copy code: a remote_copy::Tool with name, version, help
 * and messages, built once and passed to remote_copy::run on every execution. The command object
 * adds no state and reads no argument itself, so a new option in the help text changes only what
 * is displayed here.
 */
#include "terminal/commands/scp.h"

#include "terminal/commands/command_support.h"
#include "terminal/commands/remote_copy.h"

using namespace scp_command;

namespace {

const remote_copy::Tool& tool()
{
    // A function-local static is set up on first use, after which each call returns the same
    // object. The help lines are joined with a line feed between them and none after the last, and
    // the empty entries become blank lines.
    static const remote_copy::Tool scp{
        QString::fromLatin1(COMMAND_NAME),
        QString::fromLatin1(VERSION),
        QStringList{
            QStringLiteral("Usage: ") + QString::fromLatin1(COMMAND_NAME)
                + QStringLiteral(" [OPTION]... [[user@]host1:]file1 ... [[user@]host2:]file2"),
            QString::fromLatin1(DESCRIPTION),
            QString(),
            QStringLiteral("Options:"),
            QStringLiteral("  -P port       Port to connect to on the remote host"),
            QStringLiteral("  -r            Recursively copy entire directories"),
            QStringLiteral("  -i identity   Selects a file from which the identity (private key) is read"),
            QStringLiteral("  --version     output version information and exit"),
            QStringLiteral("  --help        display this help and exit"),
            QString(),
            QStringLiteral("Note: Interactive password prompts are not supported. Use SSH keys for authentication."),
        }
            .join(QLatin1Char('\n')),
        QStringLiteral("scp: command not found. Please ensure OpenSSH client is installed and in your PATH."),
        QStringLiteral("scp: usage: scp [options] [[user@]host1:]file1 ... [[user@]host2:]file2"),
    };
    return scp;
}

} // namespace

ScpCommand::ScpCommand()
    : Command(QString::fromLatin1(COMMAND_NAME),
              command_support::versioned_description(QString::fromLatin1(DESCRIPTION), QString::fromLatin1(VERSION)))
{
}

void ScpCommand::execute(CommandSession& session, const QStringList& args)
{
    remote_copy::run(session, args, tool());
}
