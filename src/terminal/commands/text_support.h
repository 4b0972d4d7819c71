#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

class CommandSession;
class QFile;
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
// missing). `Special` is a named pipe, a socket or a device.
enum class PathKind { Missing, Folder, File, Special };
PathKind path_kind(const QString& path);

// The reason given for a special file that is not read.
inline constexpr QLatin1String NOT_A_REGULAR_FILE("Not a regular file");

// True for a special file other than the null device. Reading one on the
// GUI thread could wait for a writer that never comes (a pipe) or never
// reach an end (/dev/zero); the null device reads as empty.
bool is_unreadable_special(const QString& path);

// The reason a file could not be read, in the system's words.
QString file_error_text(const QFileDevice& file);

// What a command says about an operand it cannot read. `missing` goes
// before the reason nothing is there (fsops::missing_reason), `failure`
// before the system's reason for any other failure; `folder` is a whole
// line, and an empty `folder` lets a folder fail at opening like any other
// file.
struct OperandMessages {
    QString missing;
    QString folder;
    QString failure;
};
// The common wording: "NAME: OPERAND: " and the reason.
OperandMessages plain_messages(const QString& name, const QString& operand);

// Opens the file at `path` for reading, by the bytes of its name (see
// fsops::open_named). When nothing is there, a folder is there, a special
// file is there (see is_unreadable_special; reported with `failure`) or
// opening fails, prints the matching message and returns false.
bool open_operand(CommandSession& session, const QString& path, QFile& file, const OperandMessages& messages);


// A whole number as typed in an option or a field reference: white space
// around it, one sign, digits of any script with single underscores between
// them. Values beyond 64 bits saturate and set `overflow`.
struct WholeNumber {
    qint64 value = 0;
    bool overflow = false;
};
std::optional<WholeNumber> parse_whole_number(QStringView text);

// The words of head and tail: "-n N", "--lines N" and "-nN" set the count
// (a later one wins), any other word beginning with "-" but "-" itself is
// refused, the rest are file operands. The first bad word is reported and
// gives nothing: the command stops before reading anything.
struct LineCountWords {
    WholeNumber count{10, false};
    QStringList files;
};
std::optional<LineCountWords> scan_line_count_words(CommandSession& session, const QString& name,
                                                    const QStringList& args);

// Hands head and tail each file operand in turn, opened: a missing one is
// reported; with more than one operand each file gets a header line, and an
// empty line before it unless it is the first operand. A file that cannot
// be opened, or is special, is reported after its header. `error_prefix` is
// how a read failure of that file begins.
using HeadedFileBody = std::function<void(QFile& file, const QString& error_prefix)>;
void for_each_headed_file(CommandSession& session, const QString& name, const QStringList& files,
                          const HeadedFileBody& body);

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
