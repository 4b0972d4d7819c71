/*
 * Prints the leading lines of the named files or of piped text. The arguments go first to the
 * shared version and help answer, then to the line-count scan, which yields a count and file
 * names; either step can end the command. With no file names the text comes from the pipe, and
 * with no pipe either, a missing operand is reported.
 */
#include "terminal/commands/head.h"

#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"

#include <QFile>

using namespace head_command;
using namespace text_support;

namespace {

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... [FILE]..."), DESCRIPTION, {
        QStringLiteral("  -n, --lines=[-]NUM  print the first NUM lines instead of the first 10"),
        QStringLiteral("  --version           output version information and exit"),
        QStringLiteral("  --help              display this help and exit"),
    });
}

void print_piped(CommandSession& session, const QString& piped, qint64 num_lines)
{
    qint64 count = num_lines;
    if (num_lines < 0) {
        // All but the last |num_lines|: the lines are counted first.
        qint64 total = 0;
        text::LineWalker counter(piped);
        text::LineSpan span;
        while (counter.next(span))
            ++total;
        // With -2 and three lines, 1 < 2 holds and 3 - 2 = 1 line prints; with two lines, 1 < 1
        // fails and nothing does. Adding one before negating keeps the smallest 64-bit value from
        // overflowing.
        count = -(num_lines + 1) < total - 1 ? total + num_lines : 0;
    }
    text::LineWalker lines(piped);
    QStringView line;
    for (qint64 i = 0; i < count && lines.next(line); ++i)
        session.print_line(line.toString());
}

} // namespace

HeadCommand::HeadCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void HeadCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, VERSION, help_text()))
        return;

    const std::optional<LineCountWords> words = scan_line_count_words(session, name, args);
    if (!words)
        return;
    // A count too large for 64 bits saturates: it still means "every line".
    const qint64 num_lines = words->count.value;
    if (words->files.isEmpty()) {
        if (const std::optional<QString> piped = piped_text(session))
            print_piped(session, *piped, num_lines);
        else
            session.print_line(QStringLiteral("head: missing file operand"));
        return;
    }
    for_each_headed_file(session, name, words->files, [&](QFile& file, const QString& error_prefix) {
        text::LineReader reader(file, 1 << 14);
        QString line;
        for (qint64 n = 0; n < num_lines && reader.read_line(line); ++n)
            session.print_line(line);
        // Asked only after the loop, so the lines read before a failure already stand above its
        // message.
        if (reader.failed())
            session.print_line(error_prefix + reader.error_string());
    });
}
