#pragma once

// What a tar reader needs from a member's headers that the archive library
// does not pass on: the whole sparse map, and the names as stored. The
// library keeps only the map entries it finds sound, yet reads the member's
// data by all of them, so an entry past the member's size, or one the data
// never reaches, would go unseen. Internal to the archive code.

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <string_view>

namespace archives::detail {

// Keeps the bytes of a tar stream that go by while the library reads a
// member's headers, so that they can be read again once the library says
// where those headers lay. Pieces go by as views valid until the next one;
// only what headers may need is copied, and no more than a bounded window:
// headers longer than that are not kept.
class HeaderBytes {
public:
    // The latest piece is about to be replaced by the next one: called
    // before the next is fetched, while the latest is still there.
    void let_go();
    // The next piece of the stream.
    void scan(std::string_view piece);
    // `count` bytes passed over unread.
    void skipped(qint64 count);
    // The library is about to read headers, from `from` in the stream on.
    void begin(qint64 from);
    // The bytes [from, to) of the stream, read since begin(), valid until
    // begin() is called again; nothing when they were not all kept.
    std::optional<std::string_view> take(qint64 from, qint64 to);

private:
    qint64 m_offset = 0; // of the next piece in the stream
    std::string_view m_latest;
    qint64 m_latest_at = 0;
    // Keeping from the start: the library reads the first header while it
    // opens the archive.
    bool m_keeping = true;
    bool m_lost = false; // some of the bytes since begin() are not kept
    QByteArray m_kept;
    qint64 m_kept_at = 0;
};

// A member's sparse map as its headers give it.
struct SparseMap {
    qint64 data = 0; // the bytes of data its entries hold
    qint64 end = 0;  // where its furthest entry ends
    bool readable = true;
};

// The sparse map in the headers of one member (`headers`, as the library
// read them: extended headers first, then the member's own header and the
// blocks that carry on its map), or nothing for a member without one.
std::optional<SparseMap> sparse_map_in(std::string_view headers);

// The names a member's pax extended headers give it, as their bytes: the
// library hands them over recomposed (NFC), so a decomposed name would come
// out as another file's.
struct PaxNames {
    std::optional<QByteArray> path;
    std::optional<QByteArray> link_path;
};

PaxNames pax_names_in(std::string_view headers);

} // namespace archives::detail
