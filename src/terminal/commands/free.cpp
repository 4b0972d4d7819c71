/*
 * Prints the machine's total, used and free memory, choosing the way by platform name. On Windows
 * and macOS it runs system tools, picks the figures out of their text and passes byte counts to
 * print_table, which derives the used figure and formats the cells through format_bytes. On other
 * platforms the system's own free tool does the work and its output is printed. Bad or oversized
 * numbers in the first two branches are thrown as FreeError and become one error line in execute,
 * while the third branch answers its tool errors itself.
 */
#include "terminal/commands/free.h"

#include "platform/service.h"
#include "platform/system_tools.h"
#include "platform/text_error.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/system_support.h"
#include "terminal/commands/text_support.h"

#include <QRegularExpression>

namespace {

const QString COMMAND_NAME = QStringLiteral("free");
const QString DESCRIPTION = QStringLiteral("Display amount of free and used memory in the system");
const QString VERSION = QStringLiteral("0.1.0");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]..."), DESCRIPTION, {
        QStringLiteral("  -h, --human    show output in human-readable format"),
        QStringLiteral("  --version      output version information and exit"),
        QStringLiteral("  --help         display this help and exit"),
    });
}

// A failure of the Windows or macOS branch; printed as "free: error: ".
class FreeError : public TextError {
public:
    using TextError::TextError;
};

// Throws instead of returning a fallback, so a figure that can't be read never passes for a real
// 0. Text that is no number and a number out of range get different messages.
qint64 whole_number(const QString& text)
{
    const std::optional<text_support::WholeNumber> number = text_support::parse_whole_number(text);
    if (!number)
        throw FreeError(QStringLiteral("invalid number: '") + text + QLatin1Char('\''));
    if (number->overflow)
        throw FreeError(QStringLiteral("number too large: '") + text.trimmed() + QLatin1Char('\''));
    return number->value;
}

// Signed overflow is undefined in C++, so the builtin checks the product and reports overflow by
// returning true. For example 16777216 KiB times 1024 gives 17179869184 bytes.
qint64 times(qint64 a, qint64 b)
{
    qint64 product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        throw FreeError(QStringLiteral("memory figure too large"));
    return product;
}

QStringList output_lines(const QString& text)
{
    // Text ending in a newline splits into one empty piece too many: "a\nb\n" gives "a", "b" and
    // "". Just that last piece is dropped; blank lines further up stay, and empty text gives an
    // empty list.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// Takes bytes in both figures, whatever unit the tool reported; callers convert first.
void print_table(CommandSession& session, qint64 total_bytes, qint64 free_bytes, bool human)
{
    qint64 used_bytes = 0;
    if (__builtin_sub_overflow(total_bytes, free_bytes, &used_bytes))
        throw FreeError(QStringLiteral("memory figure too large"));
    // Ten blanks stand above the "Mem:" label, which is padded to the same width. Each column then
    // takes a space and ten right-aligned characters, so header and row line up at 43 characters
    // unless a figure is longer than ten.
    QString header(10, QLatin1Char(' '));
    for (const char* label : {"total", "used", "free"})
        header += QLatin1Char(' ') + QString::fromLatin1(label).rightJustified(10);
    QString row = QStringLiteral("Mem:").leftJustified(10);
    for (const qint64 figure : {total_bytes, used_bytes, free_bytes})
        row += QLatin1Char(' ') + FreeCommand::format_bytes(figure, human).rightJustified(10);
    session.print_line(header);
    session.print_line(row);
}

void free_windows(CommandSession& session, bool human)
{
    const platform::ToolOutput result = platform::service<platform::SystemTools>().run(
        {QStringLiteral("wmic"), QStringLiteral("OS"), QStringLiteral("get"),
         QStringLiteral("FreePhysicalMemory,TotalVisibleMemorySize"), QStringLiteral("/Value")});
    // A tool that ran but failed is reported here with its own error text; numbers that can't be
    // read are thrown to execute instead.
    if (result.exit_code != 0) {
        session.print_line(QStringLiteral("free: error retrieving memory info: ") + result.standard_error);
        return;
    }
    qint64 total_kb = 0;
    qint64 free_kb = 0;
    for (const QString& raw : output_lines(result.standard_output)) {
        // The keys are compared exactly below, so blanks around the line have to go first.
        const QString line = text_support::trimmed_blanks(raw).toString();
        // Blank lines and lines without "=" carry no figure. A key that doesn't turn up leaves its
        // figure at 0.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.isEmpty() || eq < 0)
            continue;
        const QString key = line.left(eq);
        if (key == QLatin1String("TotalVisibleMemorySize"))
            total_kb = whole_number(line.mid(eq + 1));
        else if (key == QLatin1String("FreePhysicalMemory"))
            free_kb = whole_number(line.mid(eq + 1));
    }
    // The tool counts in kibibytes.
    print_table(session, times(total_kb, 1024), times(free_kb, 1024), human);
}

// Free memory is the number of free pages times the page size. With a page size of 16384 and 12345
// free pages that is 202260480 bytes, shown as 197520 without the human option.
void free_macos(CommandSession& session, bool human)
{
    platform::SystemTools& tools = platform::service<platform::SystemTools>();
    const platform::ToolOutput pages = tools.run({QStringLiteral("vm_stat")});
    if (pages.exit_code != 0) {
        session.print_line(QStringLiteral("free: error: ") + pages.standard_error);
        return;
    }
    static const QRegularExpression page_size_pattern(QStringLiteral("page size of (\\d+) bytes"));
    // Used when no line states a page size that the pattern can read.
    qint64 page_size = 4096;
    qint64 pages_free = 0;
    for (const QString& line : output_lines(pages.standard_output)) {
        // This line can hold a colon of its own, so it must be dealt with before the colon search;
        // its text after the colon would fail as a number.
        if (line.contains(QLatin1String("page size of"))) {
            const QRegularExpressionMatch match = page_size_pattern.match(line);
            if (match.hasMatch())
                page_size = whole_number(match.captured(1));
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        QString value = text_support::trimmed_blanks(QStringView(line).mid(colon + 1)).toString();
        // vm_stat ends its figures with a full stop, which whole_number would be given as part of
        // the number.
        value.remove(QLatin1Char('.'));
        // Parsed before the label is looked at, so an unreadable figure on another line with a
        // colon also ends the command with an error.
        const qint64 number = whole_number(value);
        if (line.left(colon) == QLatin1String("Pages free"))
            pages_free = number;
    }

    // The total is a best effort: without it the table shows 0.
    qint64 total_bytes = 0;
    // Exceptions are swallowed here because in execute they would replace the whole table with an
    // error line. A non-zero exit code or text without the figure likewise leaves the total at 0.
    try {
        const platform::ToolOutput size = tools.run({QStringLiteral("sysctl"), QStringLiteral("hw.memsize")});
        static const QRegularExpression memsize_pattern(QStringLiteral("hw.memsize: (\\d+)"));
        const QRegularExpressionMatch match = memsize_pattern.match(size.standard_output);
        if (size.exit_code == 0 && match.hasMatch())
            total_bytes = whole_number(match.captured(1));
    } catch (const std::exception&) {
    }
    print_table(session, total_bytes, times(pages_free, page_size), human);
}

void free_linux(CommandSession& session, const QStringList& args)
{
    // Only words starting with "-" are handed on: "free -h notes" runs "free -h". The tool does
    // its own formatting, so the human option needs no handling here.
    QStringList tool{QStringLiteral("free")};
    for (const QString& word : args) {
        if (word.startsWith(QLatin1Char('-')))
            tool.append(word);
    }
    // execute calls this branch outside its own try block, so tool errors have to be caught here.
    try {
        system_support::print_tool_output(session, platform::service<platform::SystemTools>().run(tool));
    } catch (const platform::ToolError& error) {
        if (error.kind() == platform::ToolError::Kind::NotFound)
            session.print_line(QStringLiteral("free: command not found"));
        else
            session.print_line(QStringLiteral("free: error: ") + error.description());
    }
}

} // namespace

FreeCommand::FreeCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

QString FreeCommand::format_bytes(qint64 size, bool human)
{
    // 1535 bytes give 1 and 1023 bytes give 0, with no unit behind the number.
    if (!human)
        return QString::number(system_support::floor_div(size, 1024));
    return system_support::scaled_size(double(size), {"B", "Ki", "Mi", "Gi", "Ti"}, "Pi");
}

void FreeCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    // Matched as whole words and used by the Windows and macOS branches alone.
    const bool human_readable = args.contains(QStringLiteral("-h")) || args.contains(QStringLiteral("--human"));
    const QString system = system_support::platform_name().toLower();
    if (system != QLatin1String("windows") && system != QLatin1String("darwin")) {
        free_linux(session, args);
        return;
    }
    // Catches more than FreeError, so other standard exceptions thrown on the way also end as a
    // printed line.
    try {
        if (system == QLatin1String("windows"))
            free_windows(session, human_readable);
        else
            free_macos(session, human_readable);
    } catch (const std::exception& error) {
        session.print_line(QStringLiteral("free: error: ") + TextError::message_of(error));
    }
}
