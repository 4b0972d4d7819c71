#include "common/text_decoding.h"

#include "common/name_text.h"

#include <QIODevice>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace text {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;
// A byte kept as itself is the low surrogate U+DC00 plus the byte.
constexpr char16_t KEPT_BYTE_BASE = 0xDC00;
constexpr char32_t ILL_FORMED = 0xFFFFFFFF;

// One step of the decoder at a byte of 0x80 or above. Returns the number of
// bytes the step takes and sets `cp` to the character, or to ILL_FORMED for
// a maximal ill-formed subsequence. Returns 0 when the bytes run out inside a
// sequence that is still valid so far: more input could complete it.
qsizetype decode_step(const uchar* p, qsizetype n, qsizetype i, char32_t& cp)
{
    const uchar lead = p[i];
    int need = 0;
    uchar lo = 0x80;
    uchar hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;  // nothing above U+10FFFF
    } else {
        cp = ILL_FORMED;
        return 1;
    }
    qsizetype j = i + 1;
    for (int k = 0; k < need; ++k, ++j) {
        if (j >= n)
            return 0;
        const uchar c = p[j];
        const uchar min = k == 0 ? lo : uchar(0x80);
        const uchar max = k == 0 ? hi : uchar(0xBF);
        if (c < min || c > max) {
            // The valid prefix so far is one ill-formed subsequence; the
            // byte that broke it starts the next step.
            cp = ILL_FORMED;
            return j - i;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    return j - i;
}

inline char16_t* put(char16_t* out, char32_t cp)
{
    if (cp < 0x10000) {
        *out++ = char16_t(cp);
    } else {
        cp -= 0x10000;
        *out++ = char16_t(0xD800 + (cp >> 10));
        *out++ = char16_t(0xDC00 + (cp & 0x3FF));
    }
    return out;
}

} // namespace

qsizetype decode_utf8_append(QByteArrayView bytes, QString& out, bool final, bool* lossy, IllFormed ill_formed)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    // Every byte gives at most one UTF-16 unit (four bytes give two).
    const qsizetype old_size = out.size();
    out.resize(old_size + n);
    char16_t* start = reinterpret_cast<char16_t*>(out.data()) + old_size;
    char16_t* w = start;
    qsizetype i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
#if defined(__SSE2__)
            // Runs of ASCII, sixteen bytes at a time.
            while (i + 16 <= n) {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                if (_mm_movemask_epi8(chunk) != 0)
                    break;
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(chunk, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(chunk, zero));
                w += 16;
                i += 16;
            }
#endif
            // Runs of ASCII, eight bytes at a time.
            while (i + 8 <= n) {
                quint64 word;
                std::memcpy(&word, p + i, 8);
                if (word & 0x8080808080808080ULL)
                    break;
                for (int k = 0; k < 8; ++k)
                    w[k] = p[i + k];
                w += 8;
                i += 8;
            }
            while (i < n && p[i] < 0x80)
                *w++ = p[i++];
            continue;
        }
        char32_t cp = 0;
        qsizetype len = decode_step(p, n, i, cp);
        if (len == 0) {
            if (!final)
                break;
            cp = ILL_FORMED;
            len = n - i;
        }
        if (cp == ILL_FORMED) {
            if (lossy)
                *lossy = true;
            if (ill_formed == IllFormed::KeepBytes) {
                // Bytes of 0x80 and above all: ASCII is never ill-formed.
                for (const qsizetype end = i + len; i < end; ++i)
                    *w++ = char16_t(KEPT_BYTE_BASE + p[i]);
                continue;
            }
            cp = REPLACEMENT;
        }
        w = put(w, cp);
        i += len;
    }
    out.truncate(old_size + (w - start));
    return i;
}

QString kept_bytes_replaced(const QString& text)
{
    // Output without a kept byte, nearly all of it, is looked through once
    // and shared.
    if (!fsops::holds_kept_bytes(text))
        return text;
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    // A low surrogate after a high one is half of a pair, not a kept byte.
    const auto kept_at = [&](qsizetype at) {
        return units[at] >= KEPT_BYTE_BASE + 0x80 && units[at] <= KEPT_BYTE_BASE + 0xFF
            && !(at > 0 && QChar::isHighSurrogate(units[at - 1]));
    };
    QString out;
    out.reserve(size);
    QByteArray run;
    qsizetype at = 0;
    while (at < size) {
        const qsizetype plain_start = at;
        while (at < size && !kept_at(at))
            ++at;
        out.append(QStringView(units + plain_start, at - plain_start));
        // The kept bytes stood together in the bytes read, between whole
        // characters: decoded alone they read as they read there.
        run.clear();
        for (; at < size && kept_at(at); ++at)
            run.append(char(units[at] - KEPT_BYTE_BASE));
        decode_utf8_append(run, out, true);
    }
    return out;
}

QString decode_utf8(QByteArrayView bytes, bool* lossy)
{
    QString out;
    decode_utf8_append(bytes, out, true, lossy);
    return out;
}

bool is_valid_utf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            // Runs of ASCII, eight bytes at a time.
            quint64 word;
            while (i + 8 <= n && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ULL) == 0))
                i += 8;
            while (i < n && p[i] < 0x80)
                ++i;
            continue;
        }
        char32_t cp = 0;
        const qsizetype len = decode_step(p, n, i, cp);
        if (len == 0 || cp == ILL_FORMED)
            return false;
        i += len;
    }
    return true;
}

QString Utf8StreamDecoder::decode(QByteArrayView piece)
{
    QByteArray joined;
    if (!m_pending.isEmpty()) {
        joined = m_pending + piece.toByteArray();
        piece = joined;
    }
    QString out;
    const qsizetype used = decode_utf8_append(piece, out, false, nullptr, m_ill_formed);
    m_pending = piece.sliced(used).toByteArray();
    return out;
}

QString Utf8StreamDecoder::finish()
{
    QString out;
    decode_utf8_append(std::exchange(m_pending, QByteArray()), out, true, nullptr, m_ill_formed);
    return out;
}

bool TextPieces::next(QStringView& piece)
{
    if (m_pos >= m_text.size())
        return false;
    qsizetype length = std::min(m_size, m_text.size() - m_pos);
    if (m_pos + length < m_text.size() && m_text.at(m_pos + length - 1).isHighSurrogate())
        ++length;
    piece = m_text.sliced(m_pos, length);
    m_pos += length;
    return true;
}

bool LinePieces::next(QStringView& piece)
{
    const qsizetype n = m_bytes.size();
    if (m_pos >= n)
        return false;
    qsizetype end = n;
    if (n - m_pos > m_size) {
        const char* from = m_bytes.data() + m_pos + m_size - 1;
        if (const void* lf = std::memchr(from, '\n', size_t(m_bytes.data() + n - from)))
            end = static_cast<const char*>(lf) - m_bytes.data() + 1;
    }
    // Emptied without giving up its room, which the next piece reuses.
    m_text.resize(0);
    decode_utf8_append(m_bytes.sliced(m_pos, end - m_pos), m_text, true);
    m_pos = end;
    piece = m_text;
    return true;
}

void Utf8CharCounter::feed(QByteArrayView bytes)
{
    QByteArray joined;
    if (!m_pending.isEmpty()) {
        joined = m_pending + bytes.toByteArray();
        bytes = joined;
        m_pending.clear();
    }
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++m_count;
            ++i;
            continue;
        }
        char32_t cp = 0;
        const qsizetype len = decode_step(p, n, i, cp);
        if (len == 0) {
            m_pending = QByteArray(bytes.data() + i, n - i);
            return;
        }
        ++m_count;
        i += len;
    }
}

qint64 Utf8CharCounter::finish()
{
    // A sequence cut off at the very end is one ill-formed subsequence.
    if (!m_pending.isEmpty()) {
        ++m_count;
        m_pending.clear();
    }
    return m_count;
}

bool is_line_break(char16_t c)
{
    switch (c) {
    case u'\n':
    case u'\r':
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

namespace {

// Where the first line break in d[from, n) stands, or n.
qsizetype find_line_break(const char16_t* d, qsizetype from, qsizetype n)
{
    qsizetype i = from;
#if defined(__SSE2__)
    // Eight units at a time, each tested against every break at once:
    // LF..CR and FS..RS as ranges, NEL, and LS and PS as one pair.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi16(0x0A);
    const __m128i fs = _mm_set1_epi16(0x1C);
    const __m128i nel = _mm_set1_epi16(0x85);
    const __m128i ps = _mm_set1_epi16(0x2029);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i two = _mm_set1_epi16(2);
    const __m128i three = _mm_set1_epi16(3);
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i hit = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(units, lf), three), zero);
        hit = _mm_or_si128(hit, _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(units, fs), two), zero));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi16(units, nel));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi16(_mm_or_si128(units, one), ps));
        if (const int mask = _mm_movemask_epi8(hit))
            return i + std::countr_zero(unsigned(mask)) / 2;
    }
#endif
    for (; i < n; ++i) {
        if (is_line_break(d[i]))
            return i;
    }
    return n;
}

} // namespace

bool LineWalker::next(LineSpan& span)
{
    const qsizetype n = m_text.size();
    const qsizetype start = m_pos;
    if (start >= n)
        return false;
    const char16_t* d = m_text.utf16();
    const qsizetype i = find_line_break(d, start, n);
    if (i == n) {
        span = {start, n - start, 0};
        m_pos = n;
        return true;
    }
    const qsizetype break_length = d[i] == u'\r' && i + 1 < n && d[i + 1] == u'\n' ? 2 : 1;
    span = {start, i - start, break_length};
    m_pos = i + break_length;
    return true;
}

bool LineWalker::next(QStringView& line)
{
    LineSpan span;
    if (!next(span))
        return false;
    line = m_text.mid(span.start, span.length);
    return true;
}

QList<LineSpan> line_spans(QStringView text)
{
    QList<LineSpan> spans;
    LineWalker walker(text);
    LineSpan span;
    while (walker.next(span))
        spans.append(span);
    return spans;
}

QStringList split_lines(QStringView text)
{
    QStringList lines;
    LineWalker walker(text);
    QStringView line;
    while (walker.next(line))
        lines.append(line.toString());
    return lines;
}

LineReader::LineReader(QIODevice& device, qsizetype piece_size)
    : m_device(device)
    , m_piece_size(piece_size)
{
}

bool LineReader::fill()
{
    if (m_at_end)
        return false;
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_cr_at = -1;
    const qsizetype old_size = m_buffer.size();
    m_buffer.resize(old_size + m_piece_size);
    const qint64 got = m_device.read(m_buffer.data() + old_size, m_piece_size);
    if (got < 0) {
        m_buffer.resize(old_size);
        m_failed = true;
        m_error = m_device.errorString();
        m_at_end = true;
        return false;
    }
    m_buffer.resize(old_size + got);
    if (got == 0)
        m_at_end = true;
    return got > 0;
}

qsizetype LineReader::next_cr(qsizetype from)
{
    // Most files hold no CR at all: one search per buffer then serves
    // every line in it.
    if (m_cr_at < from) {
        const void* cr = std::memchr(m_buffer.constData() + from, '\r', size_t(m_buffer.size() - from));
        m_cr_at = cr ? static_cast<const char*>(cr) - m_buffer.constData() : m_buffer.size();
    }
    return m_cr_at;
}

bool LineReader::read_line_bytes(QByteArrayView& line, LineEnd& end)
{
    for (;;) {
        if (m_failed)
            return false;
        const char* data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        const qsizetype from = m_pos + m_scanned;
        const void* lf_ptr = from < size ? std::memchr(data + from, '\n', size_t(size - from)) : nullptr;
        const qsizetype lf = lf_ptr ? static_cast<const char*>(lf_ptr) - data : size;
        const qsizetype cr = from < size ? next_cr(from) : size;
        if (cr < lf) {
            if (cr + 1 < size) {
                const bool crlf = data[cr + 1] == '\n';
                line = QByteArrayView(data + m_pos, cr - m_pos);
                end = crlf ? LineEnd::CrLf : LineEnd::Cr;
                m_pos = cr + (crlf ? 2 : 1);
                m_scanned = 0;
                return true;
            }
            // A CR that ends the buffer: only the next byte tells CR from CR LF.
            const qsizetype length = cr - m_pos;
            m_scanned = length;
            if (!fill()) {
                if (m_failed)
                    return false;
                line = QByteArrayView(m_buffer.constData() + m_pos, length);
                end = LineEnd::Cr;
                m_pos += length + 1;
                m_scanned = 0;
                return true;
            }
            continue;
        }
        if (lf < size) {
            line = QByteArrayView(data + m_pos, lf - m_pos);
            end = LineEnd::Lf;
            m_pos = lf + 1;
            m_scanned = 0;
            return true;
        }
        m_scanned = size - m_pos;
        if (!fill()) {
            if (m_failed || m_buffer.size() == m_pos)
                return false;
            line = QByteArrayView(m_buffer.constData() + m_pos, m_buffer.size() - m_pos);
            end = LineEnd::None;
            m_pos = m_buffer.size();
            m_scanned = 0;
            return true;
        }
    }
}

namespace {

// How many bytes of p[0, n) are LF and how many are CR, in one pass.
struct LineEndBytes {
    qint64 lf = 0;
    qint64 cr = 0;
};

#if defined(__SSE2__)
LineEndBytes count_line_end_bytes(const char* p, qsizetype n)
{
    // Sixteen lanes at a time: a match is -1 in its lane, so subtracting
    // adds one; the lanes are summed before any of them can overflow.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    auto lane_sum = [&](__m128i lanes) {
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        return qint64(_mm_cvtsi128_si32(sums)) + qint64(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    };
    LineEndBytes count;
    qsizetype i = 0;
    while (i + 16 <= n) {
        __m128i lf_lanes = zero;
        __m128i cr_lanes = zero;
        for (int round = 0; round < 255 && i + 16 <= n; ++round, i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            lf_lanes = _mm_sub_epi8(lf_lanes, _mm_cmpeq_epi8(chunk, lf));
            cr_lanes = _mm_sub_epi8(cr_lanes, _mm_cmpeq_epi8(chunk, cr));
        }
        count.lf += lane_sum(lf_lanes);
        count.cr += lane_sum(cr_lanes);
    }
    for (; i < n; ++i) {
        count.lf += p[i] == '\n';
        count.cr += p[i] == '\r';
    }
    return count;
}
#else
LineEndBytes count_line_end_bytes(const char* p, qsizetype n)
{
    LineEndBytes count;
    for (qsizetype i = 0; i < n; ++i) {
        count.lf += p[i] == '\n';
        count.cr += p[i] == '\r';
    }
    return count;
}
#endif

} // namespace

qint64 LineReader::count_line_ends(qsizetype from, qsizetype to) const
{
    const char* data = m_buffer.constData();
    const LineEndBytes bytes = count_line_end_bytes(data + from, to - from);
    qint64 count = bytes.lf;
    if (bytes.cr == 0)
        return count;
    // A CR ends a line too, unless an LF follows it (CR LF is one end).
    for (const char* cr = data + from; (cr = static_cast<const char*>(std::memchr(cr, '\r', size_t(data + to - cr))));
         ++cr) {
        if (!(cr + 1 < data + m_buffer.size() && cr[1] == '\n'))
            ++count;
    }
    return count;
}

qsizetype LineReader::after_last_line_end(qsizetype from, qsizetype to) const
{
    const char* data = m_buffer.constData();
    for (qsizetype i = to; i > from; --i) {
        if (data[i - 1] == '\n' || data[i - 1] == '\r')
            return i;
    }
    return from;
}

qint64 LineReader::skip_lines_without(QByteArrayView needle)
{
    qint64 skipped = 0;
    m_scanned = 0;
    // How far past m_pos the search has got: no occurrence begins before
    // m_pos + searched, and no line end stands before m_pos + m_scanned.
    // Each piece of a long unfinished line is thus looked at once, however
    // many refills the line takes.
    qsizetype searched = 0;
    for (;;) {
        if (m_failed)
            return skipped;
        const char* data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        const qsizetype search_from = m_pos + searched;
        const void* hit = needle.isEmpty() ? data + m_pos
                                           : memmem(data + search_from, size_t(size - search_from), needle.data(),
                                                    size_t(needle.size()));
        if (hit) {
            const qsizetype line_start = line_start_before(static_cast<const char*>(hit) - data);
            skipped += count_line_ends(m_pos, line_start);
            m_pos = line_start;
            m_scanned = 0;
            return skipped;
        }
        // No occurrence in the buffer: every complete line in it goes. The
        // unfinished last line stays, since it may continue (and hold the
        // needle) in the next piece; so does a CR that ends the buffer,
        // which may be the first half of a CR LF.
        const qsizetype limit = size > m_pos && data[size - 1] == '\r' ? size - 1 : size;
        const qsizetype line_start = line_start_before(limit);
        skipped += count_line_ends(m_pos, line_start);
        m_pos = line_start;
        m_scanned = limit - line_start;
        searched = std::max<qsizetype>(0, size - (needle.size() - 1) - line_start);
        if (!fill()) {
            m_scanned = 0;
            if (m_failed)
                return skipped;
            // At the end: what is left holds no occurrence either.
            const qsizetype end = m_buffer.size();
            if (m_pos < end) {
                skipped += count_line_ends(m_pos, end);
                const char last = m_buffer.at(end - 1);
                if (last != '\n' && last != '\r')
                    ++skipped;
                m_pos = end;
            }
            return skipped;
        }
    }
}

qsizetype LineReader::line_start_before(qsizetype at) const
{
    // The bytes m_pos .. m_pos + m_scanned are known to hold no line end.
    const qsizetype known = m_pos + m_scanned;
    const qsizetype start = after_last_line_end(known, at);
    return start == known ? m_pos : start;
}

bool LineReader::read_line(QString& line, LineEnd* end)
{
    QByteArrayView bytes;
    LineEnd line_end = LineEnd::None;
    if (!read_line_bytes(bytes, line_end))
        return false;
    line.clear();
    decode_utf8_append(bytes, line, true);
    if (end)
        *end = line_end;
    return true;
}

} // namespace text
