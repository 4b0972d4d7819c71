#include "terminal/commands/uniq.h"

#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"

#include <QFile>

#include <charconv>
#include <optional>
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

// Which groups are printed, and how.
struct PrintRule {
    bool show_counts = false;
    bool only_duplicates = false;
    bool only_unique = false;

    bool printed(qint64 count) const
    {
        return (only_duplicates && count > 1) || (only_unique && count == 1) || (!only_duplicates && !only_unique);
    }
};

// Runs of equal lines next to each other, fed one line at a time. A group is
// represented, and compared against, by its first line. The printed lines
// are gathered into one text, so a run that fails part way prints only the
// failure, and printing costs one call however many lines there are.
class LineGroups {
public:
    LineGroups(bool ignore_case, PrintRule rule)
        : m_ignore_case(ignore_case)
        , m_rule(rule)
    {
    }

    // The next line, decoded.
    void add(QStringView line)
    {
        if (m_count > 0 && same_as_first(line)) {
            ++m_count;
            return;
        }
        m_scratch.resize(0);
        m_scratch.append(line);
        start_group();
    }

    // The next line as a file holds it. Equal bytes are the same line, so
    // only a line whose bytes differ from the group's first is decoded
    // (different bytes can still be the same line: invalid bytes all read
    // as U+FFFD, and -i ignores case).
    void add_bytes(QByteArrayView bytes)
    {
        if (m_count > 0 && bytes == QByteArrayView(m_first_bytes)) {
            ++m_count;
            return;
        }
        m_scratch.resize(0);
        text::decode_utf8_append(bytes, m_scratch, true);
        if (m_count > 0 && same_as_first(m_scratch)) {
            ++m_count;
            return;
        }
        start_group();
        m_first_bytes.resize(0);
        m_first_bytes.append(bytes);
    }

    // The printed lines, the open group's included, joined with line feeds;
    // nothing when no line is printed.
    std::optional<QString> finish()
    {
        emit_group();
        m_count = 0;
        if (!m_printed_any)
            return std::nullopt;
        return std::exchange(m_output, QString());
    }

private:
    bool same_as_first(QStringView line) const
    {
        return m_ignore_case ? line.toString().toLower() == m_key : line == m_first;
    }

    // Ends the open group and starts one whose first line is m_scratch.
    void start_group()
    {
        emit_group();
        m_first.swap(m_scratch);
        if (m_ignore_case)
            m_key = m_first.toLower();
        m_count = 1;
    }

    void emit_group()
    {
        if (m_count == 0 || !m_rule.printed(m_count))
            return;
        if (std::exchange(m_printed_any, true))
            m_output += QLatin1Char('\n');
        if (m_rule.show_counts) {
            // The count right-aligned in seven places (a longer one whole),
            // then a blank.
            char digits[24];
            const auto written = std::to_chars(digits, digits + sizeof digits, m_count).ptr;
            const qsizetype length = written - digits;
            for (qsizetype pad = length; pad < 7; ++pad)
                m_output += QLatin1Char(' ');
            m_output += QLatin1StringView(digits, length);
            m_output += QLatin1Char(' ');
        }
        m_output += m_first;
    }

    bool m_ignore_case;
    PrintRule m_rule;
    QString m_first;
    QByteArray m_first_bytes;
    QString m_key;
    QString m_scratch;
    qint64 m_count = 0;
    QString m_output;
    bool m_printed_any = false;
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
    PrintRule rule;
    rule.show_counts = words.has(u"c", u"--count");
    rule.only_duplicates = words.has(u"d", u"--repeated");
    rule.only_unique = words.has(u"u", u"--unique");
    LineGroups groups(words.has(u"i", u"--ignore-case"), rule);

    // Only the first operand is read; an OUTPUT operand is never written.
    if (!words.operands.isEmpty()) {
        const QString& input_file = words.operands.first();
        const OperandMessages messages = plain_messages(name, input_file);
        QFile file;
        if (!open_operand(session, command_support::operand_path(session, input_file), file, messages))
            return;
        text::LineReader reader(file);
        QByteArrayView line;
        text::LineEnd end = text::LineEnd::None;
        while (reader.read_line_bytes(line, end))
            groups.add_bytes(line);
        // A file that fails part way prints nothing but the failure.
        if (reader.failed()) {
            session.print_line(messages.failure + reader.error_string());
            return;
        }
    } else if (const std::optional<QString> piped = piped_text(session)) {
        text::LineWalker lines(*piped);
        QStringView line;
        while (lines.next(line))
            groups.add(line);
    }
    // The lines of one text printed as one: the same lines as one call each.
    if (const std::optional<QString> printed = groups.finish())
        session.print_line(*printed);
}
