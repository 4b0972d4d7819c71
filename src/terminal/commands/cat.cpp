/*
 * Prints the lines of files and of piped text in the order of the operands. The words are split
 * into flags and operands, and a single CatRun handles all operands, so its line counter runs on
 * from one to the next. A file that fails or looks binary does not keep later operands from being
 * printed.
 */
#include "terminal/commands/cat.h"

#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"

#include <QFile>

using namespace text_support;

namespace {

const QString HELP_TEXT = QStringLiteral(
    "Usage: cat [OPTION]... [FILE]...\n"
    "Concatenate files and print on the standard output.\n\n"
    "Options:\n"
    "  -n, --number  number all output lines\n"
    "  --version     output version information and exit\n"
    "  --help        display this help and exit");

// How many leading bytes are looked at to tell a binary file.
constexpr qint64 BINARY_PROBE_SIZE = 1024;

struct CatRun {
    CommandSession& session;
    bool number_lines = false;
    // The number the next line gets, advanced only while numbering is on. After a first file of
    // three lines, the second starts at 4.
    qint64 line_count = 1;

    void output_line(const QString& text)
    {
        if (!number_lines) {
            session.print_line(text);
            return;
        }
        session.print_line(right_aligned(line_count, 6) + QStringLiteral("  ") + text);
        ++line_count;
    }

    void output_piped(const std::optional<QString>& piped)
    {
        // Without a pipe, a "-" operand prints nothing.
        if (!piped)
            return;
        text::LineWalker lines(*piped);
        QStringView line;
        while (lines.next(line))
            output_line(line.toString());
    }

    void output_file(const QString& operand)
    {
        const OperandMessages messages = plain_messages(QStringLiteral("cat"), operand);
        const QString& prefix = messages.failure;
        QFile file;
        if (!open_operand(session, command_support::operand_path(session, operand), file, messages))
            return;
        const QByteArray head = file.read(BINARY_PROBE_SIZE);
        // A failed read also returns no bytes, so the error must be tested before an empty `head`
        // is taken for an empty file.
        if (file.error() != QFileDevice::NoError) {
            session.print_line(prefix + file_error_text(file));
            return;
        }
        // Nothing to print; the null device, which cannot seek, ends here too.
        if (head.isEmpty())
            return;
        // One zero byte within the probe marks the file as binary; a later one is not looked for.
        if (head.contains('\0')) {
            session.print_line(prefix + QStringLiteral("Binary file."));
            return;
        }
        // The probe moved the read position; without going back, the bytes in `head` would be
        // missing from the output.
        if (!file.seek(0)) {
            session.print_line(prefix + file_error_text(file));
            return;
        }

        text::LineReader reader(file);
        QString line;
        while (reader.read_line(line))
            output_line(line);
        if (reader.failed())
            session.print_line(prefix + reader.error_string());
    }
};

} // namespace

CatCommand::CatCommand()
    : Command(QStringLiteral("cat"),
              QStringLiteral("Concatenate files and print on the standard output (v") + cat_command::VERSION
                  + QLatin1Char(')'))
{
}

void CatCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, cat_command::VERSION, HELP_TEXT))
        return;

    const FlagWords words = scan_flag_words(args);
    CatRun run{session};
    run.number_lines = words.has(u"n", u"--number");

    // Fetched once and kept, so each "-" among the operands prints the same text again.
    const std::optional<QString> piped = piped_text(session);
    if (words.operands.isEmpty()) {
        if (piped)
            run.output_piped(piped);
        else
            session.print_line(QStringLiteral("cat: missing file operand"));
        return;
    }
    for (const QString& operand : words.operands) {
        if (operand == QLatin1String("-"))
            run.output_piped(piped);
        else
            run.output_file(operand);
    }
}
