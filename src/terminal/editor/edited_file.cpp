/*
 * Splits a file's bytes into text with uniform line breaks plus a list of the original line ends,
 * and joins edited text back into bytes. The list runs parallel to the lines, so an index into one
 * is an index into the other. Writing starts with the most frequent end for every line; if the
 * original mixed its ends, an alignment of old and new lines then restores individual ones.
 */
#include "terminal/editor/edited_file.h"

#include "common/line_end.h"
#include "terminal/commands/line_alignment.h"

#include <QHash>

#include <array>
#include <vector>

namespace edited_file {

namespace {

using text::LineEnd;

// The views point at string literals and outlive the call. None gives an empty view, which
// to_bytes treats as having no end to pass on.
QByteArrayView end_bytes(LineEnd end)
{
    switch (end) {
    case LineEnd::Lf:
        return "\n";
    case LineEnd::CrLf:
        return "\r\n";
    case LineEnd::Cr:
        return "\r";
    case LineEnd::None:
        break;
    }
    return {};
}

// The line end most lines of the file have (the first seen among equals);
// the native one when the file has none.
QByteArrayView usual_end(const QList<LineEnd>& ends)
{
    std::array<qsizetype, 4> counts{};
    std::array<qsizetype, 4> first_seen{};
    // A kind never seen gets a position past every real one, so it cannot win a tie.
    first_seen.fill(ends.size());
    for (qsizetype i = 0; i < ends.size(); ++i) {
        const auto kind = std::size_t(ends.at(i));
        if (ends.at(i) == LineEnd::None)
            continue;
        if (counts[kind]++ == 0)
            first_seen[kind] = i;
    }
    std::size_t best = 0;
    for (std::size_t kind = 1; kind < counts.size(); ++kind) {
        // For Lf, CrLf, CrLf, Lf both kinds count 2, and Lf wins because it was first seen at 0,
        // before 1.
        if (counts[kind] > counts[best] || (counts[kind] == counts[best] && first_seen[kind] < first_seen[best]))
            best = kind;
    }
    if (counts[best] == 0)
        return TEXT_LINE_END;
    return end_bytes(LineEnd(best));
}

} // namespace

FileText from_bytes(const QByteArray& bytes)
{
    FileText file;
    file.bytes = bytes;
    // CR and LF are ASCII, so they come through decoding where they stood.
    const QString decoded = text::decode_utf8(bytes, &file.lossy);
    file.content.reserve(decoded.size());
    qsizetype from = 0;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar c = decoded.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        file.content += QStringView(decoded).mid(from, i - from);
        file.content += QLatin1Char('\n');
        // A CR directly before an LF is one end, not two: "a\r\nb\rc" gives "a\nb\nc" with CrLf,
        // Cr, None.
        if (c == QLatin1Char('\r') && i + 1 < decoded.size() && decoded.at(i + 1) == QLatin1Char('\n')) {
            file.ends.append(LineEnd::CrLf);
            ++i;
        } else {
            file.ends.append(c == QLatin1Char('\r') ? LineEnd::Cr : LineEnd::Lf);
        }
        from = i + 1;
    }
    file.content += QStringView(decoded).mid(from);
    // Keeps one entry per line even for empty input, which is one empty line.
    file.ends.append(LineEnd::None);
    return file;
}

QByteArray to_bytes(const QString& content, const FileText& original)
{
    const QStringList lines = content.split(QLatin1Char('\n'));
    const QByteArrayView usual = usual_end(original.ends);

    // Each new line's end: the usual one unless alignment with the
    // original lines says otherwise.
    std::vector<QByteArrayView> ends(std::size_t(lines.size()), usual);
    bool uniform = true;
    // The last entry is left out: its None would never equal the usual end and would make every
    // file look mixed.
    for (qsizetype i = 0; i + 1 < original.ends.size(); ++i)
        uniform = uniform && end_bytes(original.ends.at(i)) == usual;
    if (!uniform) {
        // Mixed line ends: match the new lines to the old ones, so that
        // lines that stayed, or took another's place, keep their ends.
        const QStringList old_lines = original.content.split(QLatin1Char('\n'));
        // Both texts share this table, so equal lines get equal numbers and the alignment can
        // compare integers instead of strings.
        QHash<QString, int> ids;
        auto id_of = [&ids](const QString& line) {
            const auto known = ids.constFind(line);
            if (known != ids.cend())
                return *known;
            const int id = int(ids.size());
            ids.insert(line, id);
            return id;
        };
        std::vector<int> a;
        std::vector<int> b;
        a.reserve(std::size_t(old_lines.size()));
        b.reserve(std::size_t(lines.size()));
        for (const QString& line : old_lines)
            a.push_back(id_of(line));
        for (const QString& line : lines)
            b.push_back(id_of(line));
        for (const line_alignment::Opcode& code : line_alignment::opcodes(a, b)) {
            // Deleted lines have no place in the new text, and inserted ones keep the usual end
            // already filled in.
            if (code.tag != line_alignment::Opcode::Tag::Equal && code.tag != line_alignment::Opcode::Tag::Replace)
                continue;
            for (qsizetype j = code.b_begin; j < code.b_end; ++j) {
                const qsizetype i = code.a_begin + (j - code.b_begin);
                if (i >= code.a_end || i >= original.ends.size())
                    break;
                const QByteArrayView own = end_bytes(original.ends.at(i));
                // The old last line has no end of its own. If text now follows it, taking over
                // that empty end would join two lines.
                if (!own.isEmpty())
                    ends[std::size_t(j)] = own;
            }
        }
    }

    QByteArray bytes;
    bytes.reserve(content.size() + lines.size());
    for (qsizetype j = 0; j < lines.size(); ++j) {
        bytes += lines.at(j).toUtf8();
        // The last line gets no end; a final break in the text shows as an empty last line, so the
        // line before it supplies it.
        if (j + 1 < lines.size())
            bytes += ends[std::size_t(j)];
    }
    return bytes;
}

} // namespace edited_file
