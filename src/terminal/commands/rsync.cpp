/*
 * Describes one external program, its name, version, help text and two messages, as a
 * remote_copy::Tool and hands that with the session and the arguments to remote_copy::run. No
 * argument is looked at here, so how options are handled is decided there, while the wording shown
 * to the user is set here.
 */
#include "terminal/commands/rsync.h"

#include "terminal/commands/command_support.h"
#include "terminal/commands/remote_copy.h"

using namespace rsync_command;

namespace {

const remote_copy::Tool& tool()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The five values are given by position and all are text: two swapped ones would still
    // compile.
    static const remote_copy::Tool rsync{
        QString::fromLatin1(COMMAND_NAME),
        QString::fromLatin1(VERSION),
        QStringList{
            QStringLiteral("Usage: ") + QString::fromLatin1(COMMAND_NAME) + QStringLiteral(" [OPTION]... SRC [SRC]... DEST"),
            QString::fromLatin1(DESCRIPTION),
            QString(),
            QStringLiteral("Options:"),
            QStringLiteral("  -a, --archive       archive mode; equals -rlptgoD (no -H,-A,-X)"),
            QStringLiteral("  -v, --verbose       increase verbosity"),
            QStringLiteral("  -z, --compress      compress file data during the transfer"),
            QStringLiteral("  -P                  same as --partial --progress"),
            QStringLiteral("  --version           output version information and exit"),
            QStringLiteral("  --help              display this help and exit"),
        }
            .join(QLatin1Char('\n')),
        QStringLiteral("rsync: command not found. Please ensure rsync is installed and in your PATH."),
        QStringLiteral("rsync: usage: rsync [options] source destination"),
    };
    return rsync;
}

} // namespace

RsyncCommand::RsyncCommand()
    : Command(QString::fromLatin1(COMMAND_NAME),
              command_support::versioned_description(QString::fromLatin1(DESCRIPTION), QString::fromLatin1(VERSION)))
{
}

void RsyncCommand::execute(CommandSession& session, const QStringList& args)
{
    remote_copy::run(session, args, tool());
}
