#include "terminal/commands/git.h"

#include "terminal/command_session.h"

GitCommand::GitCommand()
    : Command(QStringLiteral("git"), QStringLiteral("Git version control"))
{
}

void GitCommand::execute(CommandSession& session, const QStringList& args)
{
    // Every word reaches git as one argument, as the user quoted it; git
    // answers --version and --help itself.
    const QStringList full_cmd = args.isEmpty() ? QStringList{QStringLiteral("git"), QStringLiteral("--help")}
                                                : QStringList{QStringLiteral("git")} + args;
    session.run_system_command(full_cmd, WordList::Plain, std::nullopt);
}
