#include "terminal/commands/uniq.h"

#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"

#include <QFile>

#include <functional>
#include <utility>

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

// Runs of equal lines next to each other, fed one line at a time. A group is
// represented, and compared against, by its first line.
class LineGroups {
public:
    using Emit = std::function<void(const QString& line, qint64 count)>;

    LineGroups(bool ignore_case, Emit emit)
        : m_ignore_case(ignore_case)
        , m_emit(std::move(emit))
    {
    }

    void add(QStringView line)
    {
        if (m_count > 0 && (m_ignore_case ? line.toString().toLower() == m_key : line == m_first)) {
            ++m_count;
            return;
        }
        finish();
        m_first = line.toString();
        if (m_ignore_case)
            m_key = m_first.toLower();
        m_count = 1;
    }

    // Emits the open group.
    void finish()
    {
        if (m_count > 0)
            m_emit(m_first, m_count);
        m_count = 0;
    }

private:
    bool m_ignore_case;
    Emit m_emit;
    QString m_first;
    QString m_key;
    qint64 m_count = 0;
};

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
    LineGroups groups(ignore_case, emit);

    // Only the first operand is read; an OUTPUT operand is never written.
    if (!words.operands.isEmpty()) {
        const QString& input_file = words.operands.first();
        const OperandMessages messages = plain_messages(name, input_file);
        QFile file;
        if (!open_operand(session, session.resolve_path(input_file), file, messages))
            return;
        // A file that fails part way prints nothing but the failure.
        QStringList lines;
        text::LineReader reader(file);
        QString line;
        while (reader.read_line(line))
            lines.append(line);
        if (reader.failed()) {
            session.print_line(messages.failure + reader.error_string());
            return;
        }
        for (const QString& each : std::as_const(lines))
            groups.add(each);
    } else if (const std::optional<QString> piped = piped_text(session)) {
        text::LineWalker lines(*piped);
        QStringView line;
        while (lines.next(line))
            groups.add(line);
    }
    groups.finish();
}
