/*
 * Shows the running processes by starting the platform's own lister and printing what it returns.
 * Version and help requests are answered first, without starting a tool. Failures of the tool or
 * of the printing become one "ps:" line in the session rather than leaving execute.
 */
#include "terminal/commands/ps.h"

#include "platform/service.h"
#include "platform/system_tools.h"
#include "platform/text_error.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/system_support.h"

namespace {

// Built during static initialisation, so a PsCommand must not be constructed by another file's
// static initialiser, which could run before these exist.
const QString COMMAND_NAME = QStringLiteral("ps");
const QString DESCRIPTION = QStringLiteral("Report a snapshot of the current processes");
const QString VERSION = QStringLiteral("0.1.0");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]..."), DESCRIPTION, {
        QStringLiteral("  --version     output version information and exit"),
        QStringLiteral("  --help        display this help and exit"),
    });
}

} // namespace

PsCommand::PsCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void PsCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    // The system's own lister does the work; words after ps are not passed on.
    const bool windows = system_support::platform_name().toLower() == QLatin1String("windows");
    // The first word is the program to start and also the name shown when it is not found; "-ef"
    // asks for every process in full format.
    const QStringList tool = windows ? QStringList{QStringLiteral("tasklist")}
                                     : QStringList{QStringLiteral("ps"), QStringLiteral("-ef")};
    try {
        system_support::print_tool_output(session, platform::service<platform::SystemTools>().run(tool));
    } catch (const platform::ToolError& error) {
        // A missing tool gets its own message, naming "tasklist" or "ps".
        if (error.kind() == platform::ToolError::Kind::NotFound)
            session.print_line(QStringLiteral("ps: required system utility ('") + tool.first()
                               + QStringLiteral("') not found."));
        else
            session.print_line(QStringLiteral("ps: error: ") + error.description());
    } catch (const std::exception& error) {
        session.print_line(QStringLiteral("ps: error: ") + TextError::message_of(error));
    }
}
