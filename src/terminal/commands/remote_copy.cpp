#include "terminal/commands/remote_copy.h"

#include "platform/command_processor.h"
#include "platform/environment_text.h"
#include "platform/service.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"

namespace remote_copy {

void run(CommandSession& session, const QStringList& args, const Tool& tool)
{
    if (command_support::answer_version_or_help(session, args, tool.name, tool.version, tool.help_text))
        return;
    // Whether the tool is installed is a fact of the program's own PATH, not
    // of what the session has exported.
    if (!platform::service<platform::ProgramLookup>().find_program(tool.name, platform::environment_text("PATH"))) {
        session.print_line(tool.not_found);
        return;
    }
    if (args.isEmpty()) {
        session.print_line(tool.usage);
        return;
    }
    session.run_system_command(QStringList{tool.name} + args, WordList::Plain, session.stdin_data());
}

} // namespace remote_copy
