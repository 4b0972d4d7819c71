#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class QIODevice;

// How text files and piped text become lines, shared by the terminal's text
// commands and the editor and pager.
//
// Files are UTF-8. A byte sequence that is not valid UTF-8 becomes U+FFFD,
// one per maximal ill-formed subsequence (the Unicode "maximal subpart"
// rule, as browsers decode), and a byte-order mark is kept as U+FEFF, so
// what a user sees is what the file holds.
namespace text {

// What decoding makes of bytes that are not valid UTF-8.
enum class IllFormed : quint8 {
    // One U+FFFD for each maximal ill-formed subsequence: text as it is
    // shown and read.
    Replace,
    // Each byte kept as a lone surrogate U+DC80..U+DCFF, as names keep them
    // (fsops::decode): the text gives back exactly the bytes it was decoded
    // from (fsops::encode_text).
    KeepBytes,
};

// Decodes `bytes` and appends the result to `out`. When `final` is false a
// sequence cut off at the end of `bytes` is left undecoded, so that the next
// piece can complete it; the return value is the number of bytes consumed
// (all of them when `final`). `lossy` is set when a replacement was made, or
// a byte kept.
qsizetype decode_utf8_append(QByteArrayView bytes, QString& out, bool final, bool* lossy = nullptr,
                             IllFormed ill_formed = IllFormed::Replace);

// The whole of `bytes` decoded.
QString decode_utf8(QByteArrayView bytes, bool* lossy = nullptr);

// True when `bytes` hold nothing but well-formed UTF-8: decoding them would
// replace nothing.
bool is_valid_utf8(QByteArrayView bytes);

// Text holding bytes kept as lone surrogates (IllFormed::KeepBytes) as a
// reader of those bytes sees it: each ill-formed run of them U+FFFD, as
// decode_utf8 reads the bytes themselves. Other text is given back as it is.
QString kept_bytes_replaced(const QString& text);

// Decodes a byte stream that arrives in pieces as one text: a sequence cut
// between two pieces is decoded whole once the rest has come.
class Utf8StreamDecoder {
public:
    explicit Utf8StreamDecoder(IllFormed ill_formed = IllFormed::Replace)
        : m_ill_formed(ill_formed)
    {
    }
    // The text of `piece`, less a sequence cut off at its end.
    QString decode(QByteArrayView piece);
    // What a stream cut off inside a sequence leaves: one U+FFFD, or its
    // bytes kept, or nothing.
    QString finish();

private:
    QByteArray m_pending;
    IllFormed m_ill_formed;
};

// A text cut into pieces of about `size` units, so that a large text can be
// converted a piece at a time instead of whole; a piece never ends between
// the two halves of a surrogate pair.
class TextPieces {
public:
    explicit TextPieces(QStringView text, qsizetype size = 1 << 16)
        : m_text(text)
        , m_size(size)
    {
    }
    // The next piece; false after the last.
    bool next(QStringView& piece);

private:
    QStringView m_text;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

// The text of a whole file's bytes decoded a piece of about `size` bytes at
// a time, so that a large file is never held decoded whole. A piece ends
// just after a line feed, or at the end of the bytes: no line, line break or
// character is cut between two pieces, and each piece decodes as it would
// within the whole.
class LinePieces {
public:
    explicit LinePieces(QByteArrayView bytes, qsizetype size = 1 << 16)
        : m_bytes(bytes)
        , m_size(size)
    {
    }
    // The next piece decoded, valid until the next call; false after the
    // last.
    bool next(QStringView& piece);

private:
    QByteArrayView m_bytes;
    qsizetype m_size;
    qsizetype m_pos = 0;
    QString m_text;
};

// Counts the characters `bytes` decode to (a replacement counts as one),
// fed piece by piece.
class Utf8CharCounter {
public:
    void feed(QByteArrayView bytes);
    qint64 finish();

private:
    QByteArray m_pending;
    qint64 m_count = 0;
};

// The characters that end a line of piped text: "\n", "\r" (and "\r\n" as
// one), VT, FF, FS, GS, RS, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
bool is_line_break(char16_t c);

// `text` cut at every line break; the breaks are dropped and a break at the
// very end gives no empty last line.
QStringList split_lines(QStringView text);

// One line of a text together with the break that ended it (empty for a
// last line without one), as offsets into the text.
struct LineSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype break_length = 0;
};
QList<LineSpan> line_spans(QStringView text);

// The lines of a text one at a time, as line_spans cuts them, without a list
// of them all. `text` must outlive the walker.
class LineWalker {
public:
    explicit LineWalker(QStringView text)
        : m_text(text)
    {
    }
    // The next line and its break; false after the last line.
    bool next(LineSpan& span);
    // The next line without its break.
    bool next(QStringView& line);

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// How a line of a file ended.
enum class LineEnd : quint8 { None, Lf, CrLf, Cr };

// Reads the lines of a file one at a time, in pieces, so a large file is
// never held whole. "\n", "\r\n" and a lone "\r" end a line; nothing else
// does.
class LineReader {
public:
    explicit LineReader(QIODevice& device, qsizetype piece_size = 1 << 18);

    // The next line's bytes without its line end, valid until the next call.
    // False at the end of the input or after a read error (see failed()).
    bool read_line_bytes(QByteArrayView& line, LineEnd& end);

    // The next line decoded, without its line end.
    bool read_line(QString& line, LineEnd* end = nullptr);

    // Passes over the whole lines in which `needle` does not occur and
    // returns how many they were; the next read_line_bytes then gives the
    // line that holds the next occurrence, or the end of the input.
    qint64 skip_lines_without(QByteArrayView needle);

    bool failed() const { return m_failed; }
    QString error_string() const { return m_error; }

private:
    bool fill();
    qsizetype next_cr(qsizetype from);
    qint64 count_line_ends(qsizetype from, qsizetype to) const;
    qsizetype after_last_line_end(qsizetype from, qsizetype to) const;
    qsizetype line_start_before(qsizetype at) const;

    QIODevice& m_device;
    qsizetype m_piece_size;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_scanned = 0;  // bytes after m_pos known to hold no CR or LF
    qsizetype m_cr_at = -1;   // the next CR in the buffer (or its size) from where it was last looked for
    bool m_at_end = false;
    bool m_failed = false;
    QString m_error;
};

} // namespace text
