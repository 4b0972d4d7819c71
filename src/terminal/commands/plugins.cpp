/*
 * Prints the plug-in manager's command plug-in records, one line each, with the status in colour.
 * Help is answered before the manager is looked up, so it works without a plug-in system; a
 * missing manager and an empty list each get their own message.
 */
#include "terminal/commands/plugins.h"

#include "terminal/command_session.h"
#include "terminal/plugin_manager.h"

PluginsCommand::PluginsCommand()
    : Command(QStringLiteral("plugins"), QStringLiteral("List all loaded command plugins."))
{
}

void PluginsCommand::execute(CommandSession& session, const QStringList& args)
{
    if (args.contains(QStringLiteral("--help"))) {
        session.print_output(QStringLiteral("Usage: ") + name + QLatin1Char('\n') + description
                             + QStringLiteral("\n\nOptions:\n  --help       display this help and exit\n"));
        return;
    }
    const PluginManager* manager = session.plugin_manager();
    if (!manager) {
        session.print_output(QStringLiteral("Plugin system not initialized.\n"));
        return;
    }
    if (manager->command_plugins.isEmpty()) {
        session.print_output(QStringLiteral("No command plugins loaded.\n"));
        return;
    }
    session.print_output(QStringLiteral("Loaded Plugins:\n"));
    for (const PluginRecord& plugin : manager->command_plugins) {
        // A case-sensitive prefix test: any status that begins with "Loaded" is green, every other
        // one red. The reset code after the status keeps the colour from running into later
        // output.
        const QString colour = plugin.status.startsWith(QLatin1String("Loaded")) ? QStringLiteral("\x1b[32m")
                                                                                 : QStringLiteral("\x1b[31m");
        session.print_output(QStringLiteral("  ") + plugin.file + QStringLiteral(" - ") + colour + plugin.status
                             + QStringLiteral("\x1b[0m\n"));
    }
}
