/*
 * Reads each named file from start to end through a sliding window of lines and prints what the
 * window holds at the end. The count and the file names are parsed once, then one callback handles
 * the files in turn, so a failure in one returns from the callback without ending the command.
 */
#include "terminal/commands/tail.h"

#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"

#include <QFile>

#include <deque>

using namespace tail_command;
using namespace text_support;

namespace {

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... [FILE]..."), DESCRIPTION, {
        QStringLiteral("  -n, --lines=[+]NUM  output the last NUM lines, instead of the last 10"),
        QStringLiteral("  --version           output version information and exit"),
        QStringLiteral("  --help              display this help and exit"),
    });
}

} // namespace

TailCommand::TailCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void TailCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, VERSION, help_text()))
        return;

    const std::optional<LineCountWords> words = scan_line_count_words(session, name, args);
    if (!words)
        return;
    if (words->files.isEmpty()) {
        session.print_line(QStringLiteral("tail: missing file operand"));
        return;
    }
    const WholeNumber num_lines = words->count;
    for_each_headed_file(session, name, words->files, [&](QFile& file, const QString& error_prefix) {
        // Checked inside the callback, so the message carries the prefix of each file it is called
        // for. Overflow comes first, before value is used.
        if (num_lines.overflow) {
            session.print_line(error_prefix + QStringLiteral("number of lines too large"));
            return;
        }
        if (num_lines.value < 0) {
            session.print_line(error_prefix + QStringLiteral("number of lines must not be negative"));
            return;
        }
        // Only the last num_lines lines are kept while the file is read, and
        // nothing is printed before the whole file has been read.
        std::deque<QString> last_lines;
        text::LineReader reader(file);
        QByteArrayView bytes;
        text::LineEnd end;
        while (reader.read_line_bytes(bytes, end)) {
            // With a count of 0 the file is still read to its end, so a read failure is reported.
            // Skipping here also keeps pop_front below from running on an empty deque, since the
            // size would equal 0 at once.
            if (num_lines.value == 0)
                continue;
            // Dropping before adding keeps the deque within the count: with 2, the lines a, b, c
            // leave b and c.
            if (qint64(last_lines.size()) == num_lines.value)
                last_lines.pop_front();
            last_lines.push_back(text::decode_utf8(bytes));
        }
        // A failed read discards the lines gathered so far and prints only the error.
        if (reader.failed()) {
            session.print_line(error_prefix + reader.error_string());
            return;
        }
        for (const QString& line : last_lines)
            session.print_line(line);
    });
}
