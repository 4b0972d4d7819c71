#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class CommandSession;
class QFileDevice;

// Pieces the text commands (cat, head, tail, wc, grep, sed, awk, sort, uniq,
// diff) share: option words, piped text, file checks and the number and
// white-space rules their options and fields follow.
namespace text_support {

// The option scan most text commands use: a word that begins with "--" is
// one flag; a word that begins with "-" (but is not "-" alone) gives one flag
// per letter after the dash; every other word, "-" included, is an operand.
// "--" is just another flag: there is no end-of-options marker.
struct FlagWords {
    QSet<QString> flags;
    QStringList operands;

    // True when `letter` or `long_word` was given.
    bool has(QStringView letter, QStringView long_word) const;
};
FlagWords scan_flag_words(const QStringList& args);

// The piped text of the session when there is any (present and not empty).
std::optional<QString> piped_text(const CommandSession& session);

// What a resolved path names on disk (links followed; a dangling link is
// missing).
enum class PathKind { Missing, Folder, File };
PathKind path_kind(const QString& path);

// The reason a file could not be opened or read, in the system's words.
QString file_error_text(const QFileDevice& file);

// A whole number as typed in an option or a field reference: white space
// around it, one sign, digits of any script with single underscores between
// them. Values beyond 64 bits saturate and set `overflow`.
struct WholeNumber {
    qint64 value = 0;
    bool overflow = false;
};
std::optional<WholeNumber> parse_whole_number(QStringView text);

// The white-space characters of the text tools' field and trim rules:
// Unicode spaces, the ASCII controls TAB to CR, FS to US and NEL.
bool is_blank(QChar c);
QStringView trimmed_blanks(QStringView text);
// `text` cut at runs of blanks, ignoring blanks at both ends.
QList<QStringView> split_at_blanks(QStringView text);

// Compares two texts by Unicode code point (not by UTF-16 unit, which would
// put characters beyond U+FFFF before U+E000..U+FFFF).
int compare_code_points(QStringView a, QStringView b);

// A UTF-16 unit's weight in that order: units compared by weight, first
// difference deciding, order texts by code point.
constexpr char16_t code_point_weight(char16_t u)
{
    if (u < 0xD800)
        return u;
    return u >= 0xE000 ? char16_t(u - 0x800) : char16_t(u + 0x2000);
}

// `n` in decimal, right-aligned in `width` characters; wider numbers whole.
QString right_aligned(qint64 n, int width);

} // namespace text_support
