#include "terminal/script_command.h"

#include "common/paths.h"
#include "platform/script_launch.h"
#include "terminal/command_session.h"

ScriptCommand::ScriptCommand(const QString& cmd_name, const QString& file_name, QString cmd_path, QString cmd_ext)
    : Command(cmd_name, QStringLiteral("Script Plugin: ") + file_name)
    , cmd_path(std::move(cmd_path))
    , cmd_ext(std::move(cmd_ext))
{
}

void ScriptCommand::execute(CommandSession& session, const QStringList& args)
{
    const std::optional<QStringList> launch = platform::script_launch_words(cmd_path, cmd_ext);
    if (!launch) {
        session.print_output(name + QStringLiteral(": cannot run ") + paths::basename(cmd_path)
                             + QStringLiteral(": this system has no program for ") + cmd_ext
                             + QStringLiteral(" scripts"));
        return;
    }
    session.run_system_command(*launch + args, WordList::Plain, std::nullopt);
}
