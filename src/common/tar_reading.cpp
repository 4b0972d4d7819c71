// Reading tar archives, and checking their compression layer to its end.

#include "common/archives.h"

#include "common/archive_io.h"
#include "common/tar_headers.h"
#include "common/zip_directory.h"

namespace archives {

using namespace detail;

// ------------------------------------------------------------ TarReader

namespace {

constexpr qint64 TAR_BLOCK = 512;

// Whether `block` is a GNU volume header ('V') whose size field holds a
// negative number (base-256 with the sign bit set) and whose checksum
// holds, so that a tar reader takes it for a header.
bool is_negative_volume_header(const char* block)
{
    if (block[156] != 'V' || (quint8(block[124]) & 0xc0) != 0xc0)
        return false;
    qint64 stored = 0;
    for (int i = 148; i < 156 && block[i] >= '0' && block[i] <= '7'; ++i)
        stored = stored * 8 + (block[i] - '0');
    qint64 unsigned_sum = 0;
    qint64 signed_sum = 0;
    for (int i = 0; i < TAR_BLOCK; ++i) {
        const char byte = i >= 148 && i < 156 ? ' ' : block[i];
        unsigned_sum += quint8(byte);
        signed_sum += qint8(byte);
    }
    return stored == unsigned_sum || stored == signed_sum;
}

// The library passes over a GNU volume header without reading its size, so
// one that gives a negative size (damage, to tar) would go unseen. This
// watch looks at the tar stream while the library reads headers and keeps
// the first such header it finds, for the reader to refuse it if the
// library read it as a header. Member data is not looked at: what looks
// like such headers there costs nothing.
class NegativeVolumeHeaders {
public:
    // The library is about to read headers, from `from` on. The latest
    // piece went by before: its blocks from there on are looked at now
    // (unless all went by looked at, as when the archive was opened).
    void begin(qint64 from)
    {
        if (m_reading_headers)
            return;
        m_reading_headers = true;
        m_found.reset();
        m_partial.clear();
        const qint64 latest_at = m_offset - qint64(m_latest.size());
        if (from >= latest_at && from < m_offset)
            look_through(m_latest.substr(size_t(from - latest_at)), from);
    }

    // The next piece of the stream.
    void scan(std::string_view piece)
    {
        if (m_reading_headers)
            look_through(piece, m_offset);
        m_latest = piece;
        m_offset += qint64(piece.size());
    }

    // `count` bytes passed over unread: member data, never a header.
    void skipped(qint64 count)
    {
        if (count <= 0)
            return;
        m_offset += count;
        m_latest = {};
        m_partial.clear();
    }

    // The name of the first such header in [from, to) of the stream, once
    // the library has read the headers there.
    std::optional<QString> first_within(qint64 from, qint64 to)
    {
        m_reading_headers = false;
        if (!m_found || m_found->first < from || m_found->first >= to)
            return std::nullopt;
        return m_found->second;
    }

private:
    // The blocks of `bytes`, which stand at `offset` in the stream; a block
    // they cut is looked at once the next piece completes it.
    void look_through(std::string_view bytes, qint64 offset)
    {
        const qint64 size = qint64(bytes.size());
        // Where the next block starts in `bytes`.
        qint64 at = (TAR_BLOCK - offset % TAR_BLOCK) % TAR_BLOCK;
        if (!m_partial.isEmpty()) {
            at = std::min(size, TAR_BLOCK - m_partial.size());
            m_partial.append(bytes.data(), at);
            if (m_partial.size() == TAR_BLOCK) {
                look_at(m_partial.constData(), offset + at - TAR_BLOCK);
                m_partial.clear();
            }
        }
        for (; at + TAR_BLOCK <= size; at += TAR_BLOCK)
            look_at(bytes.data() + at, offset + at);
        if (at < size)
            m_partial = QByteArray(bytes.data() + at, size - at);
    }

    void look_at(const char* block, qint64 offset)
    {
        if (!m_found && is_negative_volume_header(block))
            m_found.emplace(offset, QString::fromUtf8(block, qsizetype(::strnlen(block, 100))));
    }

    qint64 m_offset = 0; // of the next piece in the stream
    std::string_view m_latest; // valid until the next piece
    QByteArray m_partial; // the start of a block the last piece cut
    std::optional<std::pair<qint64, QString>> m_found;
    // The library reads the first headers while it opens the archive.
    bool m_reading_headers = true;
};

// The bytes of data the sparse map of `entry` holds, or -1 for a member
// that is not sparse.
qint64 sparse_data_length(archive_entry* entry)
{
    if (::archive_entry_sparse_reset(entry) <= 0)
        return -1;
    qint64 total = 0;
    la_int64_t offset = 0;
    la_int64_t length = 0;
    while (::archive_entry_sparse_next(entry, &offset, &length) == ARCHIVE_OK)
        total = length > std::numeric_limits<qint64>::max() - total ? std::numeric_limits<qint64>::max() : total + length;
    return total;
}

// A link's stored name: its bytes, or the library's UTF-8 text when it has
// no bytes for it; nothing when the member names none.
std::optional<QString> link_name(const char* bytes, const char* utf8)
{
    if (bytes)
        return fsops::decode(QByteArray(bytes));
    if (utf8)
        return QString::fromUtf8(utf8);
    return std::nullopt;
}

} // namespace

// The tar formats read from the decompressed stream, which the volume
// header watch sees go by, and whose headers are kept to be read again.
struct TarReader::Impl : PieceSource {
    explicit Impl(const QString& path)
        : stream(path)
        , in(*this, [](struct archive* a) {
            ::archive_read_support_format_tar(a);
            ::archive_read_support_format_gnutar(a);
        })
    {
    }

    std::string_view next_piece() override
    {
        header_bytes.let_go();
        const std::string_view piece = stream.next_piece();
        volume_headers.scan(piece);
        header_bytes.scan(piece);
        return piece;
    }
    qint64 skip(qint64 count) override
    {
        const qint64 skipped = stream.skip(count);
        volume_headers.skipped(skipped);
        header_bytes.skipped(skipped);
        return skipped;
    }

    // Throws for a damaged volume header among the headers the library has
    // just read (from where it began reading them to where it is now).
    void refuse_damaged_volume_header()
    {
        const qint64 headers_start = ::archive_read_header_position(in.get());
        const qint64 headers_end = ::archive_filter_bytes(in.get(), 0);
        if (const auto name = volume_headers.first_within(headers_start, headers_end))
            throw ArchiveError(QStringLiteral("Damaged tar archive: '") + *name + QStringLiteral("' has a negative size"));
    }

    // The headers of the member the library has just read, when they could
    // be kept; valid until the next member's are read.
    std::optional<std::string_view> headers_read()
    {
        return header_bytes.take(::archive_read_header_position(in.get()), ::archive_filter_bytes(in.get(), 0));
    }

    // "Damaged tar archive: the ... of 'NAME' ...", `before` and `after`
    // the words around the member's name.
    [[noreturn]] void refuse_data(const QString& before, const QString& after) const
    {
        throw ArchiveError(QStringLiteral("Damaged tar archive: ") + before + QLatin1Char('\'') + current_name
                           + QLatin1Char('\'') + after);
    }
    [[noreturn]] void refuse_unreadable_map() const
    {
        refuse_data(QStringLiteral("the sparse map of "), QStringLiteral(" cannot be read"));
    }
    [[noreturn]] void refuse_end_past_size(qint64 end) const
    {
        refuse_data(QStringLiteral("the sparse map of "),
                    QStringLiteral(" reaches past its size (%1 of %2 bytes)").arg(end).arg(current_size));
    }

    DecompressedStream stream;
    NegativeVolumeHeaders volume_headers;
    HeaderBytes header_bytes;
    ArchiveInput in;
    QString current_name;
    qint64 current_size = 0;
    qint64 current_sparse_data = -1;
    std::optional<SparseMap> current_map;
    bool in_member = false; // its data maybe not all read
};

TarReader::TarReader(const QString& path)
    : d(std::make_unique<Impl>(path))
{
    if (!d->in.is_open())
        throw ArchiveError(d->in.failure());
}

TarReader::~TarReader() = default;

bool TarReader::next(TarMember& member)
{
    Utf8Locale locale;
    // What is left of the last member's data is passed over first, so that
    // only headers go by while their bytes are kept.
    if (d->in_member && ::archive_read_data_skip(d->in.get()) < ARCHIVE_WARN)
        throw ArchiveError(library_error(d->in.get(), QStringLiteral("damaged archive")));
    d->in_member = false;
    const qint64 headers_start = ::archive_filter_bytes(d->in.get(), 0);
    d->volume_headers.begin(headers_start);
    d->header_bytes.begin(headers_start);
    archive_entry* entry = d->in.next_header<ArchiveError>();
    d->refuse_damaged_volume_header();
    if (!entry)
        return false;
    d->in_member = true;
    const std::optional<std::string_view> headers = d->headers_read();
    const PaxNames stored = headers ? pax_names_in(*headers) : PaxNames();
    member.name = stored.path ? fsops::decode(*stored.path) : entry_name(entry);
    member.mode = ::archive_entry_perm(entry);
    member.mtime = qint64(::archive_entry_mtime(entry));
    member.size = ::archive_entry_size(entry);
    member.link_target.clear();
    // The library lets some size fields through below zero (a sparse
    // member's declared size, say).
    if (member.size < 0)
        throw ArchiveError(QStringLiteral("Damaged tar archive: '") + member.name
                           + QStringLiteral("' has a negative size"));
    d->current_name = member.name;
    d->current_size = member.size;
    d->current_sparse_data = sparse_data_length(entry);
    // The whole sparse map, as the headers give it.
    d->current_map = headers ? sparse_map_in(*headers) : std::nullopt;
    if (const auto hard = link_name(::archive_entry_hardlink(entry), ::archive_entry_hardlink_utf8(entry))) {
        member.kind = TarMember::Kind::HardLink;
        member.link_target = stored.link_path ? fsops::decode(*stored.link_path) : *hard;
        return true;
    }
    switch (::archive_entry_filetype(entry)) {
    case AE_IFREG:
        member.kind = TarMember::Kind::File;
        break;
    case AE_IFDIR:
        member.kind = TarMember::Kind::Folder;
        break;
    case AE_IFLNK: {
        member.kind = TarMember::Kind::Symlink;
        const auto target = link_name(::archive_entry_symlink(entry), ::archive_entry_symlink_utf8(entry));
        member.link_target = stored.link_path && target ? fsops::decode(*stored.link_path) : target.value_or(QString());
        break;
    }
    default:
        member.kind = TarMember::Kind::Special;
        break;
    }
    return true;
}

void TarReader::read_data_to(int fd)
{
    Utf8Locale locale;
    // The library leaves out of the map it hands over the entries it finds
    // unsound, yet follows them all: the map is checked whole, as the
    // headers give it, when they could be read again.
    const std::optional<SparseMap>& map = d->current_map;
    if (map && !map->readable)
        d->refuse_unreadable_map();
    if (map && map->end > d->current_size)
        d->refuse_end_past_size(map->end);
    // Block by block at the offsets the library gives: the holes of a
    // sparse member are skipped, not written out as zeros, so the disk taken
    // and the time spent follow the data stored.
    qint64 end = 0;
    qint64 delivered = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = ::archive_read_data_block(d->in.get(), &block, &size, &offset);
        if (result == ARCHIVE_EOF)
            break;
        if (result < ARCHIVE_WARN)
            throw ArchiveError(library_error(d->in.get(), QStringLiteral("damaged archive data")));
        // Nothing is written past the member's size, whatever map led there.
        if (offset < 0)
            d->refuse_unreadable_map();
        if (qint64(size) > d->current_size - offset)
            d->refuse_end_past_size(qint64(size) > std::numeric_limits<qint64>::max() - offset
                                        ? std::numeric_limits<qint64>::max()
                                        : offset + qint64(size));
        if (!platform::write_all_at(fd, block, size, off_t(offset)))
            throw ArchiveError(QString::fromLocal8Bit(std::strerror(errno)));
        end = std::max<qint64>(end, offset + qint64(size));
        delivered += qint64(size);
    }
    // The library ends a sparse member quietly where its stored data ends,
    // even when its map promises more: that member is cut short.
    const qint64 promised = map ? map->data : d->current_sparse_data;
    if (delivered < promised)
        d->refuse_data(QStringLiteral("the data of "),
                       QStringLiteral(" ends early (%1 of %2 bytes)").arg(delivered).arg(promised));
    if (map && delivered > map->data)
        d->refuse_data(QStringLiteral("the data of "), QStringLiteral(" runs past its sparse map"));
    // A hole at the end has no block to write.
    if (end < d->current_size && ::ftruncate(fd, off_t(d->current_size)) != 0)
        throw ArchiveError(QString::fromLocal8Bit(std::strerror(errno)));
}

// ------------------------------------------------------ compression check

namespace {

// A zlib inflater that ends itself.
class GzipInflater {
public:
    GzipInflater()
    {
        // 16 + 15: gzip framing, the largest window; zlib then checks each
        // member's CRC-32 and length.
        if (::inflateInit2(&m_stream, 16 + MAX_WBITS) != Z_OK)
            throw ArchiveError(QStringLiteral("cannot check the gzip data"));
    }
    ~GzipInflater() { ::inflateEnd(&m_stream); }
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream {};
};

// Inflates the whole gzip file open at `fd`, member after member, for
// zlib's checks alone. Bytes after a member that do not begin another are
// ignored, as gzip readers (the archive library among them) do; a member
// that ends before its trailer cannot be checked and is damaged.
void check_gzip(int fd)
{
    static thread_local unsigned char input[64 * 1024];
    static thread_local unsigned char output[64 * 1024];
    GzipInflater inflater;
    z_stream& zs = inflater.stream();
    off_t offset = 0;
    bool between_members = false;
    bool input_ended = false;
    // Fills the input buffer, keeping what is still unread; false at the end.
    const auto refill = [&] {
        if (input_ended)
            return false;
        const size_t kept = zs.avail_in;
        std::memmove(input, zs.next_in ? zs.next_in : input, kept);
        const ssize_t got = ::pread(fd, input + kept, sizeof input - kept, offset);
        if (got < 0)
            throw ArchiveError(QString::fromLocal8Bit(std::strerror(errno)));
        offset += got;
        zs.next_in = input;
        zs.avail_in = uInt(kept + size_t(got));
        input_ended = got == 0;
        return got > 0;
    };
    refill();
    for (;;) {
        if (between_members) {
            while (zs.avail_in < 2 && refill()) {
            }
            if (zs.avail_in < 2 || zs.next_in[0] != 0x1f || zs.next_in[1] != 0x8b)
                return;
            ::inflateReset(&zs);
            between_members = false;
        }
        if (zs.avail_in == 0 && !refill())
            throw ArchiveError(CUT_SHORT);
        zs.next_out = output;
        zs.avail_out = sizeof output;
        const int result = ::inflate(&zs, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            between_members = true;
        else if (result != Z_OK && !(result == Z_BUF_ERROR && zs.avail_in == 0))
            throw ArchiveError(QStringLiteral("damaged gzip data: ")
                               + (zs.msg ? QString::fromUtf8(zs.msg) : QStringLiteral("cannot be inflated")));
    }
}

// Reads `stream` to its end, so that the decompressor meets every check it
// carries.
void read_to_end(DecompressedStream& stream)
{
    while (!stream.next_piece().empty()) {
    }
}

} // namespace

void check_tar_compression(const QString& path)
{
    DecompressedStream stream(path);
    switch (stream.compression()) {
    case ARCHIVE_FILTER_NONE:
        return;
    case ARCHIVE_FILTER_GZIP:
        check_gzip(stream.compressed_fd());
        return;
    default:
        read_to_end(stream);
        return;
    }
}

} // namespace archives
