/*
 * Prints the login name the platform reports for the user. Version and help words are answered
 * first, then a leading operand is refused, and only then is the name asked for. A failure to get
 * it is printed as one line.
 */
#include "terminal/commands/whoami.h"

#include "platform/service.h"
#include "platform/system_facts.h"
#include "platform/text_error.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"

namespace {

const QString COMMAND_NAME = QStringLiteral("whoami");
const QString DESCRIPTION = QStringLiteral("Print effective userid");
const QString VERSION = QStringLiteral("0.1.0");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]..."), DESCRIPTION, {
        QStringLiteral("  --version     output version information and exit"),
        QStringLiteral("  --help        display this help and exit"),
    });
}

} // namespace

WhoamiCommand::WhoamiCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void WhoamiCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    // Only the first word is looked at; an option word is ignored.
    if (!args.isEmpty() && !args.first().startsWith(QLatin1Char('-'))) {
        // "whoami bob" ends here with "extra operand 'bob'", and no name is looked up.
        session.print_line(QStringLiteral("whoami: extra operand '") + args.first() + QLatin1Char('\''));
        return;
    }
    // Covers finding the service as well as reading the name, so an exception from either becomes
    // a printed message.
    try {
        session.print_line(platform::service<platform::SystemFacts>().login_name());
    } catch (const std::exception& error) {
        session.print_line(QStringLiteral("whoami: error: ") + TextError::message_of(error));
    }
}
