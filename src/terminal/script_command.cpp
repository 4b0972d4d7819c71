#include "terminal/script_command.h"

#include "common/paths.h"
#include "platform/command_processor.h"
#include "platform/script_launch.h"
#include "platform/service.h"
#include "terminal/command_session.h"
#include "terminal/session_rules.h"

ScriptCommand::ScriptCommand(const QString& cmd_name, const QString& file_name, QString cmd_path, QString cmd_ext)
    : Command(cmd_name, QStringLiteral("Script Plugin: ") + file_name)
    , cmd_path(std::move(cmd_path))
    , cmd_ext(std::move(cmd_ext))
{
}

void ScriptCommand::execute(CommandSession& session, const QStringList& args)
{
    const QString cannot_run = name + QStringLiteral(": cannot run ") + paths::basename(cmd_path) + QStringLiteral(": ");
    const std::optional<QStringList> launch = platform::script_launch_words(cmd_path, cmd_ext);
    if (!launch) {
        session.print_output(cannot_run + QStringLiteral("this system has no program for ") + cmd_ext
                             + QStringLiteral(" scripts"));
        return;
    }
    // The interpreter the extension names (pwsh for ".ps1") may not be
    // installed; the shell would only say that it found no such command. It
    // is looked up where the session will look for it.
    const QString& interpreter = launch->first();
    if (interpreter != cmd_path
        && !platform::service<platform::ProgramLookup>().find_program(
            interpreter, session_rules::program_search_path(session.env()))) {
        session.print_output(cannot_run + interpreter + QStringLiteral(" is needed to run it and was not found"));
        return;
    }
    session.run_system_command(*launch + args, WordList::Plain, std::nullopt);
}
