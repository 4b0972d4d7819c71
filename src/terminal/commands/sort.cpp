/*
 * Gathers lines from the named files, or from piped text when no file is named, and prints them
 * sorted. execute drops duplicates first if asked, then makes one key per line, sorts positions by
 * those keys and prints the original lines in the resulting order. A numeric sort takes its keys
 * from numeric_key, which reads digits through digit_at; a text sort compares the packed starts of
 * keys before whole keys. Keys and lines share indexes, so lines must not change once the keys are
 * made.
 */
#include "terminal/commands/sort.h"

#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <limits>
#include <numeric>
#include <vector>

using namespace sort_command;
using namespace text_support;

namespace {

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... [FILE]..."), DESCRIPTION, {
        QStringLiteral("  -r, --reverse         reverse the result of comparisons"),
        QStringLiteral("  -n, --numeric-sort    compare according to string numerical value"),
        QStringLiteral("  -f, --ignore-case     fold lower case to upper case characters"),
        QStringLiteral("  -u, --unique          output only the first of an equal run"),
        QStringLiteral("  --version             output version information and exit"),
        QStringLiteral("  --help                display this help and exit"),
    });
}

// The decimal digit `text` holds at `i` (any script), or -1; `units` is the
// number of UTF-16 units it takes.
int digit_at(QStringView text, qsizetype i, int& units)
{
    const QChar c = text.at(i);
    units = 1;
    if (c.unicode() < 0x80)
        return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : -1;
    // A digit outside the basic plane takes two units, so the pair is joined before its category
    // is looked up. A lone surrogate stays as it is, is no decimal digit and gives -1.
    char32_t cp = c.unicode();
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        cp = QChar::surrogateToUcs4(c, text.at(i + 1));
        units = 2;
    }
    if (QChar::category(cp) != QChar::Number_DecimalDigit)
        return -1;
    return QChar::digitValue(cp);
}

// The key of -n: the number at the start of the line (blanks before it, an
// optional minus, digits, optionally a point and more digits), else 0.
double numeric_key(QStringView line)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && line.at(i).isSpace())
        ++i;
    std::string number;
    if (i < n && line.at(i) == QLatin1Char('-')) {
        number += '-';
        ++i;
    }
    // Appends a run of digits as ASCII, whatever script they came from, because from_chars reads
    // only ASCII digits. i moves on by units rather than by one, so a two-unit digit is stepped
    // over whole.
    auto take_digits = [&] {
        qsizetype count = 0;
        int units = 1;
        int digit = 0;
        while (i < n && (digit = digit_at(line, i, units)) >= 0) {
            number += char('0' + digit);
            i += units;
            ++count;
        }
        return count;
    };
    // A number needs a digit before its point: ".5" and "-x" both give 0, while "  -12.50kg"
    // collects "-12.50" and gives -12.5.
    if (take_digits() == 0)
        return 0.0;
    if (i + 1 < n && line.at(i) == QLatin1Char('.')) {
        int units = 1;
        if (digit_at(line, i + 1, units) >= 0) {
            number += '.';
            ++i;
            take_digits();
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too many digits for a double: the value is infinite, or too small
        // to tell from zero.
        const bool negative = number.front() == '-';
        // Without a point, find gives npos, the largest value, so a nonzero digit anywhere counts
        // as whole part. A 1 followed by 400 zeros becomes infinity; "0." followed by 400 zeros
        // and a 1 has its first nonzero digit after the point and becomes 0.
        const bool whole_part = number.find_first_of("123456789") < number.find('.');
        value = whole_part ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative)
            value = -value;
    }
    return value;
}

} // namespace

SortCommand::SortCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void SortCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, VERSION, help_text()))
        return;

    const FlagWords words = scan_flag_words(args);
    const bool reverse = words.has(u"r", u"--reverse");
    const bool numeric = words.has(u"n", u"--numeric-sort");
    const bool ignore_case = words.has(u"f", u"--ignore-case");
    const bool unique = words.has(u"u", u"--unique");

    QStringList lines;
    if (!words.operands.isEmpty()) {
        for (const QString& operand : words.operands) {
            QFile file;
            if (!open_operand(session, command_support::operand_path(session, operand), file,
                              {QStringLiteral("sort: cannot read: ") + operand + QStringLiteral(": "),
                               QStringLiteral("sort: read failed: ") + operand + QStringLiteral(": Is a directory"),
                               QStringLiteral("sort: ") + operand + QStringLiteral(": ")}))
                continue;
            // The file's lines wait here until its read has succeeded: a file that fails midway
            // adds none of them, and the other files are still sorted.
            QStringList file_lines;
            text::LineReader reader(file);
            QString line;
            while (reader.read_line(line))
                file_lines.append(line);
            if (reader.failed()) {
                session.print_line(QStringLiteral("sort: ") + operand + QStringLiteral(": ") + reader.error_string());
                continue;
            }
            lines += file_lines;
        }
    } else if (const std::optional<QString> piped = piped_text(session)) {
        lines = text::split_lines(*piped);
    } else {
        return;
    }

    // Equality is that of the whole line as read, before folding or number keys: "a" and "A" both
    // stay under -f, "1" and "01" both stay under -n. Duplicates need not be adjacent; the first
    // one is kept.
    if (unique) {
        QSet<QString> seen;
        seen.reserve(lines.size());
        QStringList kept;
        for (QString& line : lines) {
            if (!seen.contains(line)) {
                // The set takes its copy before the move below, which may leave line empty.
                seen.insert(line);
                kept.append(std::move(line));
            }
        }
        lines = std::move(kept);
    }

    // Keys are made once per line; the sort is stable, and in reverse the
    // comparison is turned round rather than the result, so equal keys keep
    // their input order both ways.
    std::vector<qsizetype> order(lines.size());
    std::iota(order.begin(), order.end(), 0);
    // numeric_key gives finite or infinite values but no NaN, so < is the strict weak order that
    // stable_sort requires.
    if (numeric) {
        std::vector<double> keys(lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            keys[i] = numeric_key(lines.at(i));  // lower-casing never changes a number
        if (reverse)
            std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return keys[b] < keys[a]; });
        else
            std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return keys[a] < keys[b]; });
    } else {
        QStringList folded;
        if (ignore_case) {
            folded.reserve(lines.size());
            for (const QString& line : lines)
                folded.append(line.toLower());
        }
        const QStringList& keys = ignore_case ? folded : lines;
        // Each entry carries the first eight units of its key, weighted in
        // code-point order, so most comparisons never reach the texts.
        struct Entry {
            quint64 head;
            quint64 next;
            qsizetype index;
        };
        std::vector<Entry> entries(size_t(lines.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& key = keys.at(i);
            // Unit u goes into word u / 4, earlier units in higher bits: unit 0 is shifted by 48,
            // unit 3 by 0, unit 5 by 32 in the second word. Comparing the words as integers then
            // compares the units in order. Places past the end of a short key stay 0.
            quint64 parts[2] = {0, 0};
            for (qsizetype u = 0; u < 8 && u < key.size(); ++u)
                parts[u / 4] |= quint64(code_point_weight(key.at(u).unicode())) << (48 - 16 * (u % 4));
            entries[size_t(i)] = {parts[0], parts[1], i};
        }
        auto less = [&](const Entry& a, const Entry& b) {
            if (a.head != b.head)
                return a.head < b.head;
            if (a.next != b.next)
                return a.next < b.next;
            // Equal words do not prove equal keys: two keys that first differ at their ninth unit
            // are told apart only here.
            return compare_code_points(keys.at(a.index), keys.at(b.index)) < 0;
        };
        if (reverse)
            std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return less(b, a); });
        else
            std::stable_sort(entries.begin(), entries.end(), less);
        for (size_t i = 0; i < entries.size(); ++i)
            order[i] = entries[i].index;
    }

    // Prints the line itself rather than its folded key, so its case is kept.
    for (const qsizetype i : order)
        session.print_line(lines.at(i));
}
