/*
 * Holds three small session commands. tab asks the session for a new tab, while venv and theme
 * ignore their words and print one fixed line.
 */
#include "terminal/commands/utils.h"

#include "terminal/command_session.h"

VenvCommand::VenvCommand()
    : Command(QStringLiteral("venv"), QStringLiteral("Manage virtual environments"))
{
}

void VenvCommand::execute(CommandSession& session, const QStringList& args)
{
    Q_UNUSED(args);
    session.print_output(QStringLiteral("venv: Virtual environment management not yet implemented."));
}

TabCommand::TabCommand()
    : Command(QStringLiteral("tab"), QStringLiteral("Manage terminal tabs"))
{
}

void TabCommand::execute(CommandSession& session, const QStringList& args)
{
    // first() needs a non-empty list, so the call without words is answered here, before any word
    // is read.
    if (args.isEmpty()) {
        session.print_output(QStringLiteral("tab: usage: tab [new]"));
        return;
    }
    // Only the first word decides, in exactly this case; words after it are ignored. The session's
    // current folder is passed along with the request.
    if (args.first() == QLatin1String("new")) {
        session.request_new_tab(session.cwd());
        return;
    }
    session.print_output(QStringLiteral("tab: unknown subcommand '") + args.first() + QLatin1Char('\''));
}

ThemeCommand::ThemeCommand()
    : Command(QStringLiteral("theme"), QStringLiteral("Change terminal theme"))
{
}

void ThemeCommand::execute(CommandSession& session, const QStringList& args)
{
    Q_UNUSED(args);
    session.print_output(QStringLiteral("theme: Theme management not yet implemented."));
}
