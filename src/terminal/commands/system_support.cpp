/*
 * Gives the system commands small shared helpers for naming the platform, printing tool output,
 * formatting sizes, dividing and cutting text into fields. The functions keep no state between
 * calls, and those that trim or split use the same is_blank test for white space.
 */
#include "terminal/commands/system_support.h"

#include "common/number_text.h"
#include "platform/operating_system.h"
#include "platform/service.h"
#include "platform/system_tools.h"
#include "terminal/command_session.h"
#include "terminal/commands/text_support.h"

namespace system_support {

QString platform_name()
{
    return platform::service<platform::OperatingSystem>().name();
}

QString without_trailing_space(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text_support::is_blank(text.at(end - 1)))
        --end;
    return text.left(end);
}

void print_tool_output(CommandSession& session, const platform::ToolOutput& output)
{
    if (!output.standard_output.isEmpty())
        session.print_line(without_trailing_space(output.standard_output));
    if (!output.standard_error.isEmpty())
        session.print_line(without_trailing_space(output.standard_error));
}

QString scaled_size(double bytes, std::initializer_list<const char*> units, const char* beyond)
{
    // Each unit passed over costs one division: with units "B" and "K", 1536 fails the first test,
    // becomes 1.5 and returns with "K".
    for (const char* unit : units) {
        if (bytes < 1024.0)
            return number_text::one_decimal(bytes) + QLatin1String(unit);
        bytes /= 1024.0;
    }
    return number_text::one_decimal(bytes) + QLatin1String(beyond);
}

qint64 floor_div(qint64 value, qint64 divisor)
{
    qint64 quotient = value / divisor;
    // C++ division truncates toward zero, so an inexact quotient of mixed signs is one too high:
    // -7 / 2 gives -3 and is lowered to -4. The divisor must not be 0.
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

QStringList split_fields(const QString& text, int max_splits)
{
    QStringList fields;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        while (i < n && text_support::is_blank(text.at(i)))
            ++i;
        if (i >= n)
            break;
        // Tested after the blanks are skipped, so the rest starts at a word: "a b  c d" with two
        // splits gives "a", "b" and "c d".
        if (fields.size() == max_splits) {
            fields.append(text.mid(i));
            break;
        }
        const qsizetype start = i;
        while (i < n && !text_support::is_blank(text.at(i)))
            ++i;
        fields.append(text.mid(start, i - start));
    }
    return fields;
}

} // namespace system_support
