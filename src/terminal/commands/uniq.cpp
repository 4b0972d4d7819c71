#include "terminal/commands/uniq.h"

#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"

#include <QFile>

using namespace text_support;
using namespace uniq_command;

namespace {

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... [INPUT [OUTPUT]]"), DESCRIPTION, {
        QStringLiteral("  -c, --count           prefix lines by the number of occurrences"),
        QStringLiteral("  -d, --repeated        only print duplicate lines, one for each group"),
        QStringLiteral("  -u, --unique          only print unique lines"),
        QStringLiteral("  -i, --ignore-case     ignore differences in case when comparing"),
        QStringLiteral("  --version             output version information and exit"),
        QStringLiteral("  --help                display this help and exit"),
    });
}

} // namespace

UniqCommand::UniqCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void UniqCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, VERSION, help_text()))
        return;

    const FlagWords words = scan_flag_words(args);
    const bool show_counts = words.has(u"c", u"--count");
    const bool only_duplicates = words.has(u"d", u"--repeated");
    const bool only_unique = words.has(u"u", u"--unique");
    const bool ignore_case = words.has(u"i", u"--ignore-case");

    // Only the first operand is read; an OUTPUT operand is never written.
    QStringList lines;
    if (!words.operands.isEmpty()) {
        const QString& input_file = words.operands.first();
        const OperandMessages messages = plain_messages(name, input_file);
        QFile file;
        if (!open_operand(session, session.resolve_path(input_file), file, messages))
            return;
        text::LineReader reader(file);
        QString line;
        while (reader.read_line(line))
            lines.append(line);
        if (reader.failed()) {
            session.print_line(messages.failure + reader.error_string());
            return;
        }
    } else if (const std::optional<QString> piped = piped_text(session)) {
        lines = text::split_lines(*piped);
    } else {
        return;
    }

    auto emit = [&](const QString& line, qint64 count) {
        const bool printed = (only_duplicates && count > 1) || (only_unique && count == 1)
            || (!only_duplicates && !only_unique);
        if (!printed)
            return;
        if (show_counts)
            session.print_line(right_aligned(count, 7) + QLatin1Char(' ') + line);
        else
            session.print_line(line);
    };

    // A group is represented, and compared against, by its first line.
    qsizetype first = -1;
    QString first_key;
    qint64 count = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (first < 0) {
            first = i;
            first_key = ignore_case ? line.toLower() : line;
            count = 1;
            continue;
        }
        const bool same = ignore_case ? line.toLower() == first_key : line == lines.at(first);
        if (same) {
            ++count;
            continue;
        }
        emit(lines.at(first), count);
        first = i;
        first_key = ignore_case ? line.toLower() : QString();
        count = 1;
    }
    if (first >= 0)
        emit(lines.at(first), count);
}
