/*
 * Runs the system's own route tracing tool and prints what it wrote. The words are read first into
 * a hop limit and a host, and a bad limit or a missing host ends the command before anything is
 * started. The hop limit stays text throughout: normalized_whole_number rewrites it in plain ASCII
 * digits, and that string goes into the tool's argument list. Nothing is printed until the tool
 * has ended, because its output arrives as one finished result.
 */
#include "terminal/commands/traceroute.h"

#include "common/system_tool.h"
#include "platform/operating_system.h"
#include "platform/service.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"

#include <QChar>

namespace traceroute_command {
namespace {

const QString NAME = QString::fromLatin1(COMMAND_NAME);

QString help_text()
{
    return QStringLiteral("Usage: ") + NAME + QStringLiteral(" [OPTION]... host\n") + QString::fromLatin1(DESCRIPTION)
        + QStringLiteral("\n\nOptions:\n"
                         "  -m, --max-hops=NUM   set max hops (default 30)\n"
                         "  --version            output version information and exit\n"
                         "  --help               display this help and exit");
}

// `text` without the white space at its end.
QString without_trailing_blanks(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text_support::is_blank(text.at(end - 1)))
        --end;
    return text.left(end);
}

} // namespace

// Works on text rather than an integer, so no length of number overflows. " +0_07 " gives "7",
// "-5" stays "-5", and "", "_1", "1__0" and "1_" give nothing. No range is checked here.
std::optional<QString> normalized_whole_number(const QString& text)
{
    // Whole code points are needed because some decimal digits lie beyond U+FFFF and take two
    // UTF-16 units.
    const QList<uint> code_points = text_support::trimmed_blanks(text).toUcs4();
    qsizetype i = 0;
    bool negative = false;
    if (i < code_points.size() && (code_points.at(i) == '+' || code_points.at(i) == '-')) {
        negative = code_points.at(i) == '-';
        ++i;
    }
    QString digits;
    bool after_underscore = false;
    for (; i < code_points.size(); ++i) {
        const char32_t c = code_points.at(i);
        if (c == '_') {
            // Only between two digits.
            if (digits.isEmpty() || after_underscore)
                return std::nullopt;
            after_underscore = true;
            continue;
        }
        if (!QChar::isDigit(c))
            return std::nullopt;
        // A digit of any script becomes its ASCII form, so the tool gets only 0 to 9 and perhaps a
        // minus sign.
        digits.append(QLatin1Char(char('0' + QChar::digitValue(c))));
        after_underscore = false;
    }
    // Catches a lone sign, a blank text and an underscore at the end, none of which the loop
    // refuses.
    if (digits.isEmpty() || after_underscore)
        return std::nullopt;
    qsizetype first = 0;
    // Stops before the last digit, so "000" becomes "0" and not an empty text.
    while (first + 1 < digits.size() && digits.at(first) == QLatin1Char('0'))
        ++first;
    digits = digits.mid(first);
    // "-0" becomes plain "0".
    if (digits == QLatin1String("0"))
        negative = false;
    return negative ? QLatin1Char('-') + digits : digits;
}

} // namespace traceroute_command

using namespace traceroute_command;

TracerouteCommand::TracerouteCommand(int tool_time_limit_ms)
    : Command(NAME, command_support::versioned_description(QString::fromLatin1(DESCRIPTION), QString::fromLatin1(VERSION)))
    , m_tool_time_limit_ms(tool_time_limit_ms)
{
}

void TracerouteCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, NAME, QString::fromLatin1(VERSION), help_text()))
        return;

    // The help text names this default separately, so the two must be changed together.
    QString max_hops = QStringLiteral("30");
    std::optional<QString> destination;
    const QString max_hops_prefix = QStringLiteral("--max-hops=");
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args.at(i);
        if (word == QLatin1String("-m") || word == QLatin1String("--max-hops")) {
            if (i + 1 >= args.size()) {
                session.print_line(QStringLiteral("traceroute: option requires an argument"));
                return;
            }
            // The next word is taken as the value even when it looks like an option; "-m
            // --help-me" then fails as an invalid number.
            const QString& value = args.at(++i);
            const std::optional<QString> number = normalized_whole_number(value);
            if (!number) {
                session.print_line(QStringLiteral("traceroute: invalid max hops: '") + value + QLatin1Char('\''));
                return;
            }
            max_hops = *number;
        } else if (word.startsWith(max_hops_prefix)) {
            // The prefix itself holds the first "=", so the rest is the value: "--max-hops=20"
            // gives "20", and "--max-hops=" gives an empty text, which is refused.
            const std::optional<QString> number = normalized_whole_number(word.mid(word.indexOf(QLatin1Char('=')) + 1));
            if (!number) {
                session.print_line(QStringLiteral("traceroute: invalid max hops in '") + word + QLatin1Char('\''));
                return;
            }
            max_hops = *number;
        } else if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
            // Other options are passed over without a message and without their values: in "-q 3
            // host" the "3" is first taken as the host and then replaced by "host".
            continue;
        } else {
            // The last such word wins. Since words with a leading dash never get here, except "-"
            // itself, the host is not mistaken for an option of the tool.
            destination = word;
        }
    }
    if (!destination || destination->isEmpty()) {
        session.print_line(QStringLiteral("traceroute: missing host operand"));
        return;
    }

    // The two tools differ in name and in the hop option: a limit of 5 becomes "tracert -h 5 host"
    // on Windows and "traceroute -m 5 host" elsewhere.
    const bool windows = platform::service<platform::OperatingSystem>().name().toLower() == QLatin1String("windows");
    const QStringList cmd_args = windows
        ? QStringList{QStringLiteral("tracert"), QStringLiteral("-h"), max_hops, *destination}
        : QStringList{QStringLiteral("traceroute"), QStringLiteral("-m"), max_hops, *destination};

    system_tool::Result result;
    try {
        result = system_tool::run(cmd_args, m_tool_time_limit_ms);
    } catch (const system_tool::Failure& failure) {
        session.print_line(QStringLiteral("traceroute: error: ") + failure.description());
        return;
    }
    // Normal output comes first and error output after it, whatever order the tool wrote them in.
    // Both are printed when present, so a tool that complains partway still shows the hops it
    // found.
    if (!result.out.isEmpty())
        session.print_line(without_trailing_blanks(result.out));
    if (!result.err.isEmpty())
        session.print_line(without_trailing_blanks(result.err));
}
