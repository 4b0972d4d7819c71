/*
 * Prints how long the system has been running. On Windows the line is built here from the
 * milliseconds since boot and the local time of day; on other platforms the system's own uptime
 * program is run instead. Version and help words are answered before either way is chosen, and a
 * failure to read the tick count ends as one printed line.
 */
#include "terminal/commands/uptime.h"

#include "platform/service.h"
#include "platform/system_facts.h"
#include "platform/text_error.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/system_support.h"

namespace {

const QString COMMAND_NAME = QStringLiteral("uptime");
const QString DESCRIPTION = QStringLiteral("Tell how long the system has been running");
const QString VERSION = QStringLiteral("0.1.0");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QString(), DESCRIPTION, {
        QStringLiteral("  --version    output version information and exit"),
        QStringLiteral("  --help       display this help and exit"),
    });
}

// Pads to at least two places and cuts nothing: 7 gives "07", 123 stays "123".
QString two_digits(quint64 value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

UptimeCommand::UptimeCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

// Splits the minutes by remainders: 93784000 ms is 1563 whole minutes, so m is 3, hours is 26, h
// is 2 and d is 1, which prints as " up 1 days, 02:03" after the time of day.
QString UptimeCommand::uptime_line(quint64 milliseconds, const QTime& now)
{
    // Whole minutes, worked out in integers so that no tick count loses
    // precision; the seconds are dropped.
    const quint64 minutes = milliseconds / 60000;
    const quint64 m = minutes % 60;
    const quint64 hours = minutes / 60;
    const quint64 h = hours % 24;
    const quint64 d = hours / 24;
    return QLatin1Char(' ') + now.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" up ") + QString::number(d)
        + QStringLiteral(" days, ") + two_digits(h) + QLatin1Char(':') + two_digits(m);
}

void UptimeCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    if (system_support::platform_name() != QLatin1String("Windows")) {
        // The system's own uptime program, shown as it runs; no word is passed on.
        session.run_system_command({QStringLiteral("uptime")}, WordList::Plain, std::nullopt);
        return;
    }
    // Both finding the service and reading the count stand inside the try, so a throw from either
    // is printed rather than leaving the command.
    try {
        const quint64 milliseconds = platform::service<platform::SystemFacts>().milliseconds_since_boot();
        session.print_line(uptime_line(milliseconds, QTime::currentTime()));
    } catch (const std::exception& error) {
        session.print_line(QStringLiteral("uptime: ") + TextError::message_of(error));
    }
}
