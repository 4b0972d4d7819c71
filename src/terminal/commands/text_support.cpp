/*
 * Reads option words and file operands for the text commands and supplies their number, blank and
 * ordering rules. Both ways to a file, open_operand for one operand and for_each_headed_file for a
 * list, look at what the path names before opening it, print a failure to the session and leave
 * the reading to the caller. The option scan of head and tail gets its counts from
 * parse_whole_number, which trims by the same is_blank rule that splits fields. The trim and split
 * functions return views into the caller's text, which must outlive them.
 */
#include "terminal/commands/text_support.h"

#include "common/file_ops.h"
#include "common/named_file.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"

#include <QFile>
#include <QFileDevice>

#include <algorithm>
#include <limits>

#include <sys/stat.h>

namespace text_support {

// Letters are stored bare and long words with their dashes, so the arguments must have those
// forms, as in "n" and "--number".
bool FlagWords::has(QStringView letter, QStringView long_word) const
{
    return flags.contains(letter.toString()) || flags.contains(long_word.toString());
}

FlagWords scan_flag_words(const QStringList& args)
{
    FlagWords result;
    for (const QString& word : args) {
        if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
            if (word.startsWith(QLatin1String("--"))) {
                // The whole word is kept, a value included: "--width=5" is one flag and is not
                // found by asking for "--width".
                result.flags.insert(word);
            } else {
                for (qsizetype i = 1; i < word.size(); ++i)
                    result.flags.insert(QString(word.at(i)));
            }
        } else {
            result.operands.append(word);
        }
    }
    return result;
}

std::optional<QString> piped_text(const CommandSession& session)
{
    std::optional<QString> text = session.stdin_data();
    if (text && !text->isEmpty())
        return text;
    return std::nullopt;
}

PathKind path_kind(const QString& path)
{
    const std::optional<struct stat> status = fsops::status(path);
    // Any failure to get the status counts as missing, not only a name that is not there; callers
    // add fsops::missing_reason to say which it was.
    if (!status)
        return PathKind::Missing;
    if (S_ISDIR(status->st_mode))
        return PathKind::Folder;
    return S_ISREG(status->st_mode) ? PathKind::File : PathKind::Special;
}

bool is_unreadable_special(const QString& path)
{
    const std::optional<struct stat> status = fsops::status(path);
    // A path without a status gives false, so a caller must report a missing file by another check
    // or by the failed open.
    return status && !S_ISDIR(status->st_mode) && !S_ISREG(status->st_mode) && !fsops::is_null_device(*status);
}

QString file_error_text(const QFileDevice& file)
{
    const QString text = file.errorString();
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

OperandMessages plain_messages(const QString& name, const QString& operand)
{
    const QString prefix = name + QStringLiteral(": ") + operand + QStringLiteral(": ");
    return {prefix, prefix + QStringLiteral("Is a directory"), prefix};
}

bool open_operand(CommandSession& session, const QString& path, QFile& file, const OperandMessages& messages)
{
    const PathKind kind = path_kind(path);
    if (kind == PathKind::Missing) {
        session.print_line(messages.missing + fsops::missing_reason(path));
        return false;
    }
    if (kind == PathKind::Folder && !messages.folder.isEmpty()) {
        session.print_line(messages.folder);
        return false;
    }
    // Must come before the open, since opening a named pipe for reading can itself wait for a
    // writer. A folder let through by an empty `folder` text is not special, so it goes on to
    // open_named.
    if (is_unreadable_special(path)) {
        session.print_line(messages.failure + NOT_A_REGULAR_FILE);
        return false;
    }
    if (const std::optional<QString> reason = fsops::open_named(file, path, QIODevice::ReadOnly)) {
        session.print_line(messages.failure + *reason);
        return false;
    }
    return true;
}

std::optional<LineCountWords> scan_line_count_words(CommandSession& session, const QString& name,
                                                    const QStringList& args)
{
    LineCountWords result;
    // Prints its own message for a bad number, so the callers below only have to return. Negative
    // and overflowing numbers are accepted: "-n-5" gives -5, and what that means is left to the
    // command.
    auto read_count = [&](const QString& text) {
        const std::optional<WholeNumber> number = parse_whole_number(text);
        if (!number) {
            session.print_line(name + QStringLiteral(": invalid number of lines: '") + text + QLatin1Char('\''));
            return false;
        }
        result.count = *number;
        return true;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args.at(i);
        // The exact words are tested first; otherwise "-n" alone would reach the "-nN" branch with
        // an empty number. The next word is taken whatever it looks like, so "-n -5" also reads
        // -5.
        if (word == QLatin1String("-n") || word == QLatin1String("--lines")) {
            if (i + 1 >= args.size()) {
                session.print_line(name + QStringLiteral(": option requires an argument -- '") + word
                                   + QLatin1Char('\''));
                return std::nullopt;
            }
            if (!read_count(args.at(++i)))
                return std::nullopt;
        } else if (word.startsWith(QLatin1String("-n"))) {
            if (!read_count(word.mid(2)))
                return std::nullopt;
        } else if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
            // "-5" and "--lines=5" end up here as well, since neither is one of the forms above.
            session.print_line(name + QStringLiteral(": unknown option -- '") + word + QLatin1Char('\''));
            return std::nullopt;
        } else {
            result.files.append(word);
        }
    }
    return result;
}

void for_each_headed_file(CommandSession& session, const QString& name, const QStringList& files,
                          const HeadedFileBody& body)
{
    // Counts operands, not files that could be opened. With a missing "a" and a readable "b", "a"
    // is reported without a header, and "b" still gets the empty line and "==> b <==".
    const bool multiple_files = files.size() > 1;
    for (qsizetype position = 0; position < files.size(); ++position) {
        const QString& operand = files.at(position);
        const QString path = command_support::operand_path(session, operand);
        if (path_kind(path) == PathKind::Missing) {
            session.print_line(name + QStringLiteral(": cannot open '") + operand + QStringLiteral("' for reading: ")
                               + fsops::missing_reason(path));
            continue;
        }
        if (multiple_files) {
            if (position > 0)
                session.print_line(QString());
            session.print_line(QStringLiteral("==> ") + operand + QStringLiteral(" <=="));
        }
        const QString error_prefix = name + QStringLiteral(": error reading '") + operand + QStringLiteral("': ");
        if (is_unreadable_special(path)) {
            session.print_line(error_prefix + NOT_A_REGULAR_FILE);
            continue;
        }
        // Each operand has its own QFile, which closes when it goes out of scope, so `body` must
        // finish with it before returning.
        QFile file;
        if (const std::optional<QString> reason = fsops::open_named(file, path, QIODevice::ReadOnly)) {
            session.print_line(error_prefix + *reason);
            continue;
        }
        body(file, error_prefix);
    }
}

namespace {

// The code point at `i` and how many UTF-16 units it takes.
char32_t code_point_at(QStringView text, qsizetype i, int& units)
{
    // A surrogate without its partner is returned as it stands, as one unit, so the caller still
    // moves forward; the size check keeps a high surrogate at the very end from reading past the
    // text.
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    units = 1;
    return c.unicode();
}

int decimal_digit(char32_t cp)
{
    // The category decides, so a superscript two gives -1 although it looks like a digit, while an
    // Arabic-Indic three gives 3.
    if (QChar::category(cp) != QChar::Number_DecimalDigit)
        return -1;
    return QChar::digitValue(cp);
}

} // namespace

// Gathers the digits as an unsigned magnitude and applies the sign last. " +1_000 " gives 1000;
// "_1", "1__0", "1_", "+" and "- 5" give nothing. An overflow is still a number, so callers that
// care must look at the flag.
std::optional<WholeNumber> parse_whole_number(QStringView text)
{
    text = trimmed_blanks(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;

    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    bool overflow = false;
    bool after_digit = false;
    bool after_underscore = false;
    while (i < text.size()) {
        int units = 1;
        const char32_t cp = code_point_at(text, i, units);
        if (cp == U'_') {
            if (!after_digit || after_underscore)
                return std::nullopt;
            after_underscore = true;
            after_digit = false;
        } else {
            const int digit = decimal_digit(cp);
            if (digit < 0)
                return std::nullopt;
            if (!overflow) {
                // Tests before multiplying, so the magnitude never passes limit + 1, the size of
                // the smallest qint64. At 922337203685477580 a further 8 fits, as (limit + 1 - 8)
                // / 10 is that same number, but a 9 overflows. The scan goes on after an overflow
                // so that a later bad character still refuses the text.
                if (magnitude > (limit + 1 - quint64(digit)) / 10)
                    overflow = true;
                else
                    magnitude = magnitude * 10 + quint64(digit);
            }
            after_digit = true;
            after_underscore = false;
        }
        i += units;
    }
    // Refuses a text that ends in an underscore.
    if (!after_digit)
        return std::nullopt;

    WholeNumber number;
    if (negative) {
        if (overflow) {
            number.value = std::numeric_limits<qint64>::min();
            number.overflow = true;
        } else {
            // limit + 1 does not fit a positive qint64, so it is mapped straight to the minimum
            // rather than cast and negated. It is an exact value here, while the same digits
            // without the minus sign saturate below.
            number.value = magnitude == limit + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
        }
    } else if (overflow || magnitude > limit) {
        number.value = std::numeric_limits<qint64>::max();
        number.overflow = true;
    } else {
        number.value = qint64(magnitude);
    }
    return number;
}

bool is_blank(QChar c)
{
    const char16_t u = c.unicode();
    // QChar::isSpace leaves out FS to US, hence the added range. Testing single UTF-16 units is
    // enough, because no Unicode space lies beyond U+FFFF.
    return (u >= 0x1C && u <= 0x1F) || c.isSpace();
}

QStringView trimmed_blanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_blank(text.at(begin)))
        ++begin;
    while (end > begin && is_blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QList<QStringView> split_at_blanks(QStringView text)
{
    QList<QStringView> fields;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Skipping the blanks before each field means no field is ever empty: "  a  b " gives "a"
        // and "b", and a text of blanks alone gives an empty list.
        while (i < n && is_blank(text.at(i)))
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !is_blank(text.at(i)))
            ++i;
        fields.append(text.mid(start, i - start));
    }
    return fields;
}

// Only the first differing unit is weighed. U+FFFF against U+10000 (D800 DC00) compares the
// weights F7FF and F800 and gives -1, where the raw units would give 1.
int compare_code_points(QStringView a, QStringView b)
{
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    const qsizetype common = std::min(a.size(), b.size());
    const auto [ma, mb] = std::mismatch(pa, pa + common, pb);
    // One text is the start of the other, or they are equal: "ab" sorts before "abc".
    if (ma == pa + common)
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    // UTF-16 order equals code-point order except that surrogates (which
    // stand for U+10000 and above) must sort after U+E000..U+FFFF.
    return code_point_weight(*ma) < code_point_weight(*mb) ? -1 : 1;
}

QString right_aligned(qint64 n, int width)
{
    return QString::number(n).rightJustified(width, QLatin1Char(' '));
}

} // namespace text_support
