#include "common/tar_headers.h"

#include <algorithm>
#include <limits>

namespace archives::detail {

// ------------------------------------------------------------ HeaderBytes

namespace {

// Headers beyond this (a sparse map of some 200,000 entries) are not read
// again; the checks the data allows still hold for them.
constexpr qint64 WINDOW = 4 * 1024 * 1024;

} // namespace

void HeaderBytes::let_go()
{
    if (!m_keeping || m_lost)
        return;
    const qint64 kept_end = m_kept_at + m_kept.size();
    const qint64 latest_end = m_latest_at + qint64(m_latest.size());
    // Bytes that went by unkept (passed over) break the headers' run.
    if (kept_end < m_latest_at || latest_end - m_kept_at > WINDOW) {
        m_lost = true;
        m_kept.clear();
        return;
    }
    if (kept_end < latest_end)
        m_kept.append(m_latest.data() + (kept_end - m_latest_at), qsizetype(latest_end - kept_end));
}

void HeaderBytes::scan(std::string_view piece)
{
    m_latest = piece;
    m_latest_at = m_offset;
    m_offset += qint64(piece.size());
}

void HeaderBytes::skipped(qint64 count)
{
    if (count <= 0)
        return;
    let_go();
    m_latest = {};
    m_offset += count;
    m_latest_at = m_offset;
}

void HeaderBytes::begin(qint64 from)
{
    // Still keeping what went by while the archive was opened: the bytes
    // from `from` on are kept, those before it are not needed.
    if (m_keeping && !m_lost && from >= m_kept_at && from <= m_kept_at + m_kept.size()) {
        m_kept.remove(0, qsizetype(from - m_kept_at));
        m_kept_at = from;
        return;
    }
    m_keeping = true;
    m_lost = false;
    m_kept.clear();
    m_kept_at = from;
}

std::optional<std::string_view> HeaderBytes::take(qint64 from, qint64 to)
{
    const bool keeping = m_keeping;
    m_keeping = false;
    const qint64 latest_end = m_latest_at + qint64(m_latest.size());
    if (!keeping || from > to || to > latest_end)
        return std::nullopt;
    // Headers within the latest piece are read where they stand.
    if (from >= m_latest_at)
        return m_latest.substr(size_t(from - m_latest_at), size_t(to - from));
    // Else they began in pieces kept before it: the latest one adds their
    // end, not what it holds after them.
    const qint64 kept_end = m_kept_at + m_kept.size();
    if (m_lost || from < m_kept_at || kept_end < m_latest_at || to - m_kept_at > WINDOW)
        return std::nullopt;
    if (kept_end < to)
        m_kept.append(m_latest.data() + (kept_end - m_latest_at), qsizetype(to - kept_end));
    return std::string_view(m_kept.constData() + (from - m_kept_at), size_t(to - from));
}

// ------------------------------------------------------------ sparse maps

namespace {

constexpr qint64 BLOCK = 512;
constexpr qint64 LARGEST = std::numeric_limits<qint64>::max();

qint64 saturated_sum(qint64 a, qint64 b)
{
    return a > LARGEST - b ? LARGEST : a + b;
}

// A numeric header field: octal digits, blanks before them and a blank or
// NUL after, or a base-256 number when the top bit of its first byte is
// set. -1 for anything else, a negative number included.
qint64 header_number(std::string_view field)
{
    const auto first = quint8(field.front());
    if (first & 0x80) {
        if (first & 0x40)
            return -1;
        qint64 value = first & 0x3f;
        for (size_t i = 1; i < field.size(); ++i) {
            if (value > LARGEST >> 8)
                return -1;
            value = value << 8 | quint8(field[i]);
        }
        return value;
    }
    size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    qint64 value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (value > LARGEST >> 3)
            return -1;
        value = value * 8 + (field[i] - '0');
    }
    return i == field.size() || field[i] == ' ' || field[i] == '\0' ? value : -1;
}

// Decimal digits and nothing else, or -1.
qint64 decimal_number(std::string_view text)
{
    if (text.empty())
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > (LARGEST - 9) / 10)
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A map built entry by entry.
class MapBuilder {
public:
    void add(qint64 offset, qint64 length)
    {
        if (offset < 0 || length < 0) {
            m_map.readable = false;
            return;
        }
        m_map.data = saturated_sum(m_map.data, length);
        m_map.end = std::max(m_map.end, saturated_sum(offset, length));
    }
    void refuse() { m_map.readable = false; }
    const SparseMap& map() const { return m_map; }

private:
    SparseMap m_map;
};

// Calls `apply(key, value)` for each record of the pax extended header
// `text`, one "LENGTH KEY=VALUE\n" after another (up to a NUL, which some
// archivers fill the rest with). False when a malformed record ends the
// header.
template <class Apply>
bool read_pax_records(std::string_view text, Apply apply)
{
    while (!text.empty() && text.front() != '\0') {
        const size_t blank = text.find(' ');
        const qint64 length = blank == std::string_view::npos ? -1 : decimal_number(text.substr(0, blank));
        if (length <= qint64(blank) + 1 || length > qint64(text.size()) || text[size_t(length) - 1] != '\n')
            return false;
        const std::string_view record = text.substr(blank + 1, size_t(length) - blank - 2);
        const size_t equals = record.find('=');
        if (equals != std::string_view::npos)
            apply(record.substr(0, equals), record.substr(equals + 1));
        text.remove_prefix(size_t(length));
    }
    return true;
}

// Calls `visit(type, data)` for each header in front of a member's own in
// `headers` (as the library read them) whose data the library reads with
// it: pax, GNU long name and the like. Gives where the member's own header
// stands, or nothing when the headers are cut short.
template <class Visit>
std::optional<qint64> for_each_extended_header(std::string_view headers, Visit visit)
{
    qint64 at = 0;
    const qint64 size = qint64(headers.size());
    for (; at + BLOCK <= size; at += BLOCK) {
        const std::string_view block = headers.substr(size_t(at), size_t(BLOCK));
        const char type = block[156];
        if (type == 'V')
            continue;
        if (type != 'x' && type != 'X' && type != 'g' && type != 'L' && type != 'K' && type != 'A')
            break;
        const qint64 length = header_number(block.substr(124, 12));
        if (length < 0 || length > size - at - BLOCK)
            return std::nullopt;
        visit(type, headers.substr(size_t(at + BLOCK), size_t(length)));
        at += (length + BLOCK - 1) / BLOCK * BLOCK;
    }
    if (at + BLOCK > size)
        return std::nullopt;
    return at;
}

bool is_pax_header(char type)
{
    return type == 'x' || type == 'X';
}

// The GNU sparse records of a pax extended header: the 0.0 form's offset
// and size pairs, the 0.1 form's whole map, the 1.0 form's version (its map
// is in the member's data).
class PaxSparseRecords {
public:
    void read(std::string_view text)
    {
        // A malformed record ends the header; a map it may hold is not
        // known whole.
        if (!read_pax_records(text, [this](std::string_view key, std::string_view value) { apply(key, value); }))
            m_map.refuse();
    }

    bool has_map() const { return has_map_in_records() || is_version_1_0(); }
    bool has_map_in_records() const { return m_has_map; }
    bool is_version_1_0() const { return m_major == 1 && m_minor == 0; }
    SparseMap map() const
    {
        SparseMap map = m_map.map();
        if (m_pending_offset >= 0 || m_broken)
            map.readable = false;
        return map;
    }

private:
    void apply(std::string_view key, std::string_view value)
    {
        using namespace std::string_view_literals;
        if (key == "GNU.sparse.numblocks"sv) {
            m_has_map = true;
        } else if (key == "GNU.sparse.offset"sv) {
            m_has_map = true;
            m_broken = m_broken || m_pending_offset >= 0;
            m_pending_offset = decimal_number(value);
            m_broken = m_broken || m_pending_offset < 0;
        } else if (key == "GNU.sparse.numbytes"sv) {
            m_has_map = true;
            if (m_pending_offset < 0)
                m_broken = true;
            else
                m_map.add(m_pending_offset, decimal_number(value));
            m_pending_offset = -1;
        } else if (key == "GNU.sparse.map"sv) {
            m_has_map = true;
            read_map(value);
        } else if (key == "GNU.sparse.major"sv) {
            m_major = decimal_number(value);
        } else if (key == "GNU.sparse.minor"sv) {
            m_minor = decimal_number(value);
        }
    }

    // "OFFSET,SIZE,OFFSET,SIZE..."
    void read_map(std::string_view text)
    {
        qint64 offset = -1;
        while (!text.empty()) {
            const size_t comma = text.find(',');
            const qint64 number = decimal_number(text.substr(0, comma));
            if (offset < 0) {
                offset = number;
                m_broken = m_broken || offset < 0;
            } else {
                m_map.add(offset, number);
                offset = -1;
            }
            text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
        }
        m_broken = m_broken || offset >= 0;
    }

    MapBuilder m_map;
    bool m_has_map = false;
    bool m_broken = false;
    qint64 m_pending_offset = -1;
    qint64 m_major = -1;
    qint64 m_minor = -1;
};

// The old GNU map: up to 4 entries in the member's header, then 21 in each
// extension block while the one before says another follows.
SparseMap old_gnu_map(std::string_view header, std::string_view after)
{
    MapBuilder map;
    const auto read_entries = [&](std::string_view block, int first, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string_view entry = block.substr(size_t(first + 24 * i), 24);
            if (entry.front() == '\0')
                return;
            map.add(header_number(entry.substr(0, 12)), header_number(entry.substr(12, 12)));
        }
    };
    read_entries(header, 386, 4);
    bool extended = header[482] != '\0';
    while (extended) {
        if (qint64(after.size()) < BLOCK) {
            map.refuse();
            break;
        }
        read_entries(after, 0, 21);
        extended = after[504] != '\0';
        after.remove_prefix(BLOCK);
    }
    return map.map();
}

// The 1.0 map at the start of the member's data: its entry count, then each
// entry's offset and size, every number on a line of its own.
SparseMap version_1_0_map(std::string_view data)
{
    MapBuilder map;
    const auto next_number = [&]() -> qint64 {
        const size_t line_end = data.find('\n');
        if (line_end == std::string_view::npos)
            return -1;
        const qint64 number = decimal_number(data.substr(0, line_end));
        data.remove_prefix(line_end + 1);
        return number;
    };
    const qint64 count = next_number();
    if (count < 0)
        map.refuse();
    // A count the numbers that follow fall short of ends where they do.
    for (qint64 i = 0; i < count && map.map().readable; ++i) {
        const qint64 offset = next_number();
        map.add(offset, offset < 0 ? -1 : next_number());
    }
    return map.map();
}

} // namespace

std::optional<SparseMap> sparse_map_in(std::string_view headers)
{
    PaxSparseRecords pax;
    const std::optional<qint64> at = for_each_extended_header(headers, [&](char type, std::string_view data) {
        if (is_pax_header(type))
            pax.read(data);
    });
    if (!at)
        return pax.has_map() ? std::optional<SparseMap>(SparseMap{0, 0, false}) : std::nullopt;
    const std::string_view header = headers.substr(size_t(*at), size_t(BLOCK));
    const std::string_view after = headers.substr(size_t(*at + BLOCK));
    if (header[156] == 'S') {
        SparseMap map = old_gnu_map(header, after);
        // One member, two maps: which would the data follow?
        if (pax.has_map())
            map.readable = false;
        return map;
    }
    if (pax.is_version_1_0()) {
        SparseMap map = version_1_0_map(after);
        if (pax.has_map_in_records() || !pax.map().readable)
            map.readable = false;
        return map;
    }
    if (pax.has_map())
        return pax.map();
    return std::nullopt;
}

PaxNames pax_names_in(std::string_view headers)
{
    PaxNames names;
    std::optional<QByteArray> sparse_name;
    for_each_extended_header(headers, [&](char type, std::string_view data) {
        if (!is_pax_header(type))
            return;
        read_pax_records(data, [&](std::string_view key, std::string_view value) {
            using namespace std::string_view_literals;
            // The library reads a value up to a NUL, and an empty one as none.
            const QByteArray bytes(value.data(), qsizetype(std::min(value.find('\0'), value.size())));
            if (bytes.isEmpty())
                return;
            if (key == "path"sv)
                names.path = bytes;
            else if (key == "linkpath"sv)
                names.link_path = bytes;
            else if (key == "GNU.sparse.name"sv)
                sparse_name = bytes;
        });
    });
    // A sparse member's real name; its path is one GNU tar makes up.
    if (sparse_name)
        names.path = sparse_name;
    return names;
}

} // namespace archives::detail
