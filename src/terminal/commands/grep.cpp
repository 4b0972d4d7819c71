/*
 * Prints the lines of files or piped text that a pattern selects, or just their count. execute
 * compiles the pattern once and shares one LineFilter among the inputs, whose counters and
 * prefixes are reset by begin before lines are fed in and whose count is printed by end. File
 * lines arrive as raw bytes and are decoded only when they may match or must be printed, while
 * piped text is already decoded and takes a shorter path. If the pattern engine gives up on a
 * line, that input stops there without a count.
 */
#include "terminal/commands/grep.h"

#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/required_text.h"
#include "terminal/commands/text_pattern.h"
#include "terminal/commands/text_support.h"

#include <QFile>

#include <cstring>

using namespace grep_command;
using namespace text_support;

namespace {

const QString MATCH_START = QStringLiteral("\x1b[1;31m");
const QString COLOUR_END = QStringLiteral("\x1b[0m");
const QString STANDARD_INPUT = QStringLiteral("(standard input)");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... PATTERNS [FILE]..."), DESCRIPTION, {
        QStringLiteral("  -i, --ignore-case  ignore case distinctions"),
        QStringLiteral("  -v, --invert-match select non-matching lines"),
        QStringLiteral("  -n, --line-number  print line number with output lines"),
        QStringLiteral("  -c, --count        print only a count of selected lines per file"),
        QStringLiteral("  --version          output version information and exit"),
        QStringLiteral("  --help             display this help and exit"),
    });
}

// Filters the lines of one input after another.
class LineFilter {
public:
    // Keeps references to the session and the pattern, which must both outlive the filter. The
    // flags are read once here and hold for all inputs.
    LineFilter(CommandSession& session, TextPattern& pattern, const FlagWords& words)
        : m_session(session)
        , m_pattern(pattern)
        , m_required(required_text(pattern.text(), pattern.ignores_case()))
        , m_required_utf8(m_required.toUtf8())
        , m_invert_match(words.has(u"v", u"--invert-match"))
        , m_line_number(words.has(u"n", u"--line-number"))
        , m_count_only(words.has(u"c", u"--count"))
    {
    }

    // Has to run before the first line of an input, or line numbers and counts would carry on from
    // the previous one.
    void begin(const QString& source_name, bool print_name)
    {
        m_match_count = 0;
        m_line_count = 0;
        m_source_name = source_name;
        // Names before printed lines are coloured, names before counts are plain.
        m_prefix = print_name ? QStringLiteral("\x1b[35m") + source_name + QStringLiteral("\x1b[0m:") : QString();
        m_count_prefix = print_name ? source_name + QLatin1Char(':') : QString();
    }

    // The lines of a file. Lines without the text every match needs are
    // passed over undecoded, unless they are to be printed. False when the
    // pattern engine gave up on a line, which is then reported.
    bool file_lines(text::LineReader& reader)
    {
        QByteArrayView bytes;
        text::LineEnd end;
        // Skipping pays while the text is rare; where it turns up every few
        // lines, looking at each line is cheaper.
        bool skipping = !m_required_utf8.isEmpty() && !m_invert_match;
        // Counts skips of fewer than 4 lines in a row; a longer skip sets it back to 0. At 32
        // skipping is turned off for the rest of this input, and the next file starts with it on
        // again.
        int short_skips = 0;
        try {
            for (;;) {
                if (skipping) {
                    const qint64 skipped = reader.skip_lines_without(m_required_utf8);
                    m_line_count += skipped;
                    short_skips = skipped < 4 ? short_skips + 1 : 0;
                    skipping = short_skips < 32;
                }
                // Reading also stops here when the file fails midway, so the caller must ask
                // reader.failed() before it trusts the count.
                if (!reader.read_line_bytes(bytes, end))
                    return true;
                raw_line(bytes);
            }
        } catch (const PatternGaveUp& gave_up) {
            report(gave_up);
            return false;
        }
    }

    void end()
    {
        // An input without selected lines prints 0.
        if (m_count_only)
            m_session.print_line(m_count_prefix + QString::number(m_match_count));
    }

    // Covers the whole input, begin and end included, so callers add neither.
    void piped(const QString& text, const QString& source_name, bool print_name)
    {
        begin(source_name, print_name);
        text::LineWalker lines(text);
        QStringView piece;
        try {
            while (lines.next(piece))
                line(piece);
        } catch (const PatternGaveUp& gave_up) {
            report(gave_up);
            return;
        }
        end();
    }

private:
    void line(QStringView text)
    {
        ++m_line_count;
        // The plain text search comes first and spares the pattern engine lines that can't match.
        // The outcome is passed on even when false, since inverted matching selects just those
        // lines.
        selected_or_not(text, (m_required.isEmpty() || text.contains(m_required)) && m_pattern.matches(text));
    }

    void raw_line(QByteArrayView bytes)
    {
        ++m_line_count;
        // A line lacking the required text can't match. It is dropped undecoded, or with inverted
        // matching selected without asking the engine.
        if (!m_required_utf8.isEmpty() && !contains(bytes, m_required_utf8)) {
            if (!m_invert_match)
                return;
            decode(bytes);
            selected_or_not(m_decoded, false);
            return;
        }
        decode(bytes);
        selected_or_not(m_decoded, m_pattern.matches(m_decoded));
    }

    // A line the engine could not decide ends its input: what follows, a
    // count included, would be wrong.
    void report(const PatternGaveUp& gave_up)
    {
        // The line was counted before it was matched, so this number is that of the line that
        // failed.
        m_session.print_line(QStringLiteral("grep: ") + m_source_name + QStringLiteral(": line ")
                             + QString::number(m_line_count) + QStringLiteral(": ") + gave_up.reason);
    }

    static bool contains(QByteArrayView haystack, const QByteArray& needle)
    {
        // Searches by length, so zero bytes in a file don't cut the line short as they would with
        // strstr.
        return memmem(haystack.data(), size_t(haystack.size()), needle.constData(), size_t(needle.size())) != nullptr;
    }

    void decode(QByteArrayView bytes)
    {
        // Emptied rather than replaced, so one buffer serves line after line. Views of the
        // previous line are no longer valid after this.
        m_decoded.resize(0);
        text::decode_utf8_append(bytes, m_decoded, true);
    }

    void selected_or_not(QStringView text, bool matched)
    {
        // Selected means matched without -v, or unmatched with it; when the two flags are equal
        // the line is passed over.
        if (matched == m_invert_match)
            return;
        ++m_match_count;
        if (m_count_only)
            return;
        QString out = m_prefix;
        if (m_line_number)
            out += QStringLiteral("\x1b[32m") + QString::number(m_line_count) + QStringLiteral("\x1b[0m:");
        // Lines selected by inversion contain no match, so there is nothing to colour.
        if (m_invert_match)
            out += text;
        else
            append_coloured(out, text);
        m_session.print_line(out);
    }

    // Every match wrapped in bold red, left to right; an empty match gets an
    // empty span too.
    void append_coloured(QString& out, QStringView text)
    {
        // Index just after the last match copied. For "foo bar foo" and the pattern "foo", the
        // matches at 0 and 8 are wrapped, " bar " is copied from index 3 in between, and the rest
        // from 11 is empty.
        qsizetype done = 0;
        MatchWalk matches(m_pattern, text);
        while (matches.next()) {
            out += text.mid(done, matches.start() - done);
            out += MATCH_START;
            out += matches.captured();
            out += COLOUR_END;
            done = matches.end();
        }
        out += text.mid(done);
    }

    CommandSession& m_session;
    TextPattern& m_pattern;
    // Text that every match must contain; empty turns the quick checks off. It must stay declared
    // before m_required_utf8, which is initialised from it.
    const QString m_required;
    const QByteArray m_required_utf8;
    const bool m_invert_match;
    const bool m_line_number;
    const bool m_count_only;
    QString m_source_name;
    QString m_prefix;
    QString m_count_prefix;
    QString m_decoded;
    qint64 m_match_count = 0;
    // Lines seen so far in this input, which makes it the 1-based number of the line in hand.
    qint64 m_line_count = 0;
};

} // namespace

GrepCommand::GrepCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void GrepCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, VERSION, help_text()))
        return;

    const FlagWords words = scan_flag_words(args);
    if (words.operands.isEmpty()) {
        session.print_line(QStringLiteral("grep: usage: grep [OPTION]... PATTERNS [FILE]..."));
        return;
    }
    // The first operand is the pattern, the others are inputs.
    const QString pattern_str = words.operands.first();
    const QStringList files = words.operands.mid(1);

    TextPattern pattern(pattern_str, words.has(u"i", u"--ignore-case"));
    // Checked before any input is opened, so a bad pattern gives one message however many files
    // are named.
    if (!pattern.is_valid()) {
        session.print_line(QStringLiteral("grep: invalid regular expression: ") + pattern.error_text()
                           + QStringLiteral(" at position ") + QString::number(pattern.error_offset()));
        return;
    }

    LineFilter filter(session, pattern, words);
    // Fetched once and kept, so naming "-" twice filters the same text twice.
    const std::optional<QString> piped = piped_text(session);
    // With neither files nor piped text the command ends without output.
    if (files.isEmpty()) {
        if (piped)
            filter.piped(*piped, STANDARD_INPUT, false);
        return;
    }

    // "-" counts as an input too, so "grep x a -" shows names on both.
    const bool print_filenames = files.size() > 1;
    for (const QString& operand : files) {
        if (operand == QLatin1String("-")) {
            if (piped)
                filter.piped(*piped, STANDARD_INPUT, print_filenames);
            continue;
        }
        const OperandMessages messages = plain_messages(name, operand);
        QFile file;
        // A file that can't be opened doesn't keep the remaining ones from being searched.
        if (!open_operand(session, command_support::operand_path(session, operand), file, messages))
            continue;
        filter.begin(operand, print_filenames);
        text::LineReader reader(file);
        if (!filter.file_lines(reader))
            continue;
        // Lines printed before the read error stay, but the count is left out because it would
        // cover only part of the file.
        if (reader.failed()) {
            session.print_line(messages.failure + reader.error_string());
            continue;
        }
        filter.end();
    }
}
