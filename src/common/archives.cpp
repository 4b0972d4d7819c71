#include "common/archives.h"

#include "common/file_ops.h"
#include "common/open_folder.h"
#include "common/paths.h"
#include "common/text_decoding.h"
#include "platform/file_descriptor.h"

#include <QHash>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

namespace archives {

namespace {

// libarchive converts names between the archive's character set and the
// current locale's. Under a "C" locale anything beyond ASCII would be lost,
// so every libarchive call runs under a UTF-8 character type.
class Utf8Locale {
public:
    Utf8Locale()
    {
        static const locale_t utf8 = [] {
            locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
            return made;
        }();
        m_previous = utf8 ? ::uselocale(utf8) : locale_t(nullptr);
    }
    ~Utf8Locale()
    {
        if (m_previous)
            ::uselocale(m_previous);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t m_previous = nullptr;
};

QString library_error(struct archive* a, const QString& fallback)
{
    const char* text = ::archive_error_string(a);
    return text ? QString::fromUtf8(text) : fallback;
}

QString system_error(int code, const QString& path)
{
    return fsops::Error::from_errno(code, path).text();
}

platform::UniqueFd open_for_writing(const QString& path)
{
    platform::UniqueFd fd(fsops::file_system().open_file(fsops::encode(path), O_RDWR | O_CREAT | O_TRUNC, 0666));
    if (!fd.valid())
        throw ArchiveError(system_error(errno, path));
    return fd;
}

platform::UniqueFd open_for_reading(const QString& path)
{
    platform::UniqueFd fd(fsops::file_system().open_file(fsops::encode(path), O_RDONLY, 0));
    if (!fd.valid())
        throw ArchiveError(system_error(errno, path));
    return fd;
}

// A file to be stored, opened before its entry is begun, so that a file that
// cannot be read leaves no half entry behind, with the status read from the
// open file: the entry describes the data it holds.
struct SourceFile {
    platform::UniqueFd fd;
    struct stat status;
};

// Only a regular file is read: a named pipe would wait for a writer and a
// device might never end, so either is refused (opened without waiting, to
// find out).
SourceFile checked_source(platform::UniqueFd fd, const QString& disk_path)
{
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw ArchiveError(fsops::Error(EINVAL, QStringLiteral("Not a regular file"), disk_path).text());
    return SourceFile{std::move(fd), st};
}

SourceFile open_source(const QString& disk_path)
{
    platform::UniqueFd fd(fsops::file_system().open_file(fsops::encode(disk_path), O_RDONLY | O_NONBLOCK, 0));
    if (!fd.valid())
        throw ArchiveError(system_error(errno, disk_path));
    return checked_source(std::move(fd), disk_path);
}

// Runs the file operation `read`, its failure reported as an archive's.
template <class Read>
auto as_archive_error(Read read)
{
    try {
        return read();
    } catch (const fsops::Error& error) {
        throw ArchiveError(error.text());
    }
}

// The entry `entry` of the open folder `folder`, opened the same way; a link
// there is followed only when `follow` says so.
SourceFile open_source(const fsops::OpenFolder& folder, const QByteArray& entry, fsops::FollowLink follow)
{
    return checked_source(as_archive_error([&] { return folder.open_file(entry, O_RDONLY | O_NONBLOCK, follow); }),
                          folder.path_of(entry));
}

// Streams the open file `fd` into the current entry of `a`.
void write_file_data(struct archive* a, int fd, const QString& disk_path)
{
    static thread_local char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw ArchiveError(system_error(errno, disk_path));
        }
        if (::archive_write_data(a, buffer, size_t(got)) < 0)
            throw ArchiveError(library_error(a, QStringLiteral("cannot write the archive")));
    }
}

// An archive_entry that frees itself.
class Entry {
public:
    Entry()
        : m_entry(::archive_entry_new())
    {
    }
    ~Entry() { ::archive_entry_free(m_entry); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    archive_entry* get() const { return m_entry; }

private:
    archive_entry* m_entry;
};

// Reads the current entry's data into `fd`; returns libarchive's failure
// text, or a null string when all went well.
QString copy_entry_data(struct archive* a, int fd, bool* write_failed)
{
    *write_failed = false;
    static thread_local char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t got = ::archive_read_data(a, buffer, sizeof buffer);
        if (got == 0)
            return QString();
        if (got < 0)
            return library_error(a, QStringLiteral("damaged archive data"));
        if (!platform::write_all(fd, buffer, size_t(got))) {
            *write_failed = true;
            return QString::fromLocal8Bit(std::strerror(errno));
        }
    }
}

QString entry_name(archive_entry* entry)
{
    if (const char* utf8 = ::archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* raw = ::archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return QString();
}


// An archive being written into a file of its own, replacing the file that
// stood there; `setup` chooses the format and filters, and `mend`, when
// given, may touch up the written file before it is closed.
class ArchiveOutput {
public:
    ArchiveOutput(const QString& path, const std::function<void(struct archive*)>& setup,
                  std::function<void(int fd)> mend = {})
        : m_mend(std::move(mend))
    {
        Utf8Locale locale;
        m_fd = open_for_writing(path);
        ::fstat(m_fd.get(), &m_status);
        m_a = ::archive_write_new();
        setup(m_a);
        if (::archive_write_open_fd(m_a, m_fd.get()) != ARCHIVE_OK) {
            const QString text = library_error(m_a, QStringLiteral("cannot write the archive"));
            ::archive_write_free(m_a);
            throw ArchiveError(text);
        }
    }
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;

    // One entry: its header, then the contents of the open file `data`
    // (closed here) when there is one.
    void write_entry(archive_entry* entry, platform::UniqueFd data = {}, const QString& disk_path = QString())
    {
        if (::archive_write_header(m_a, entry) < ARCHIVE_WARN)
            throw ArchiveError(library_error(m_a, QStringLiteral("cannot write the archive")));
        if (data.valid())
            write_file_data(m_a, data.get(), disk_path);
        if (::archive_write_finish_entry(m_a) < ARCHIVE_WARN)
            throw ArchiveError(library_error(m_a, QStringLiteral("cannot write the archive")));
    }

    // Writes the end of the archive, mends it and closes the file, once.
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        Utf8Locale locale;
        QString failure;
        if (::archive_write_close(m_a) != ARCHIVE_OK)
            failure = library_error(m_a, QStringLiteral("cannot finish the archive"));
        ::archive_write_free(m_a);
        if (failure.isNull() && m_mend) {
            try {
                m_mend(m_fd.get());
            } catch (const ArchiveError& error) {
                failure = error.text();
            }
        }
        const bool closed = m_fd.close();
        const int close_error = errno;
        if (!failure.isNull())
            throw ArchiveError(failure);
        if (!closed)
            throw ArchiveError(QString::fromLocal8Bit(std::strerror(close_error)));
    }

    // Finishes an archive left unfinished; nothing more can be done when
    // its end cannot be written.
    void finish_quietly() noexcept
    {
        try {
            finish();
        } catch (const ArchiveError&) {
        }
    }

    bool is_archive(const struct stat& st) const { return fsops::same_file(st, m_status); }

private:
    std::function<void(int fd)> m_mend;
    struct archive* m_a = nullptr;
    platform::UniqueFd m_fd;
    struct stat m_status {};
    bool m_finished = false;
};

// Where an archive read through callbacks takes its bytes from.
class PieceSource {
public:
    virtual ~PieceSource() = default;
    // The next piece, valid until the next call; empty at the end. Throws
    // ArchiveError.
    virtual std::string_view next_piece() = 0;
    // Passes over up to `count` bytes; returns how many (0 when it cannot).
    virtual qint64 skip(qint64 count) = 0;
};

// An archive read with the formats and filters `setup` allows, from a file
// or from a PieceSource.
class ArchiveInput {
public:
    using Setup = std::function<void(struct archive*)>;

    // The file at `path`; `setup` may look at it, open at `fd`.
    ArchiveInput(const QString& path, const std::function<void(struct archive*, int fd)>& setup)
        : ArchiveInput(open_for_reading(path), setup)
    {
    }
    ArchiveInput(platform::UniqueFd fd, const std::function<void(struct archive*, int fd)>& setup)
        : m_fd(std::move(fd))
    {
        Utf8Locale locale;
        m_a = ::archive_read_new();
        setup(m_a, m_fd.get());
        finish_opening(::archive_read_open_fd(m_a, m_fd.get(), 64 * 1024));
    }
    // What `source` hands over; it must outlive the input.
    ArchiveInput(PieceSource& source, const Setup& setup)
    {
        Utf8Locale locale;
        m_a = ::archive_read_new();
        setup(m_a);
        ::archive_read_set_callback_data(m_a, &source);
        ::archive_read_set_read_callback(m_a, &ArchiveInput::read_piece);
        ::archive_read_set_skip_callback(m_a, &ArchiveInput::skip_bytes);
        finish_opening(::archive_read_open1(m_a));
    }
    ~ArchiveInput()
    {
        Utf8Locale locale;
        if (m_a)
            ::archive_read_free(m_a);
    }
    ArchiveInput(const ArchiveInput&) = delete;
    ArchiveInput& operator=(const ArchiveInput&) = delete;

    // False when the library could not open the archive; failure() says why.
    bool is_open() const { return m_a != nullptr; }
    const QString& failure() const { return m_failure; }
    int fd() const { return m_fd.get(); }
    struct archive* get() const { return m_a; }

    // The next entry's header, or null after the last; a header that cannot
    // be read throws `Failure` with the library's text.
    template <class Failure>
    archive_entry* next_header()
    {
        archive_entry* entry = nullptr;
        const int result = ::archive_read_next_header(m_a, &entry);
        if (result == ARCHIVE_EOF)
            return nullptr;
        // ARCHIVE_RETRY is a header the library could not read (a damaged
        // tar header, say): the entry it leaves behind is not a member.
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN)
            throw Failure(library_error(m_a, QStringLiteral("damaged archive")));
        return entry;
    }

private:
    void finish_opening(int result)
    {
        if (result == ARCHIVE_OK)
            return;
        m_failure = library_error(m_a, QStringLiteral("cannot read the archive"));
        ::archive_read_free(m_a);
        m_a = nullptr;
    }

    // The library's callbacks, which are C: nothing may be thrown through them.
    static la_ssize_t read_piece(struct archive* a, void* source, const void** buffer)
    {
        try {
            const std::string_view piece = static_cast<PieceSource*>(source)->next_piece();
            *buffer = piece.data();
            return la_ssize_t(piece.size());
        } catch (const ArchiveError& error) {
            ::archive_set_error(a, EIO, "%s", error.text().toUtf8().constData());
        } catch (const std::exception& error) {
            ::archive_set_error(a, EIO, "%s", error.what());
        }
        return ARCHIVE_FATAL;
    }
    static la_int64_t skip_bytes(struct archive*, void* source, la_int64_t count)
    {
        return static_cast<PieceSource*>(source)->skip(count);
    }

    struct archive* m_a = nullptr;
    platform::UniqueFd m_fd;
    QString m_failure;
};

// The compression of a file's outer layer as its first bytes name it, or
// ARCHIVE_FILTER_NONE. Each signature is long enough that a plain tar
// archive, which begins with a member's name, does not pass for one.
int compression_named_by(std::string_view start)
{
    struct Signature {
        std::string_view bytes;
        int filter;
    };
    using namespace std::string_view_literals;
    static const Signature signatures[] = {
        {"\x1f\x8b\x08"sv, ARCHIVE_FILTER_GZIP},
        {"\xfd" "7zXZ\0"sv, ARCHIVE_FILTER_XZ},
        {"\x28\xb5\x2f\xfd"sv, ARCHIVE_FILTER_ZSTD},
        {"\x04\x22\x4d\x18"sv, ARCHIVE_FILTER_LZ4},
        {"\x02\x21\x4c\x18"sv, ARCHIVE_FILTER_LZ4}, // lz4's legacy frame
        {"LZIP\x01"sv, ARCHIVE_FILTER_LZIP},
        {"\x1f\x9d"sv, ARCHIVE_FILTER_COMPRESS},
    };
    for (const Signature& signature : signatures) {
        if (start.substr(0, signature.bytes.size()) == signature.bytes)
            return signature.filter;
    }
    // bzip2: "BZh", the block size, then a block's or the stream end's magic.
    if (start.size() >= 10 && start.substr(0, 3) == "BZh" && start[3] >= '1' && start[3] <= '9'
        && (start.substr(4, 6) == "\x31\x41\x59\x26\x53\x59"sv || start.substr(4, 6) == "\x17\x72\x45\x38\x50\x90"sv))
        return ARCHIVE_FILTER_BZIP2;
    return ARCHIVE_FILTER_NONE;
}

// The length of the skippable frame (zstd and lz4 share them) that `start`
// begins with, header included, or 0 when it begins with none.
qint64 skippable_frame_length(std::string_view start)
{
    if (start.size() < 8 || (quint8(start[0]) & 0xf0) != 0x50 || start.substr(1, 3) != std::string_view("\x2a\x4d\x18", 3))
        return 0;
    quint32 length = 0;
    for (int i = 7; i >= 4; --i)
        length = length << 8 | quint8(start[size_t(i)]);
    return 8 + qint64(length);
}

// The compression the file open at `fd` begins with. Skippable frames
// (the parallel zstd compressor writes one first) hold no data: the frame
// after them names the compression, which must be one that has them.
int outer_compression(int fd)
{
    constexpr int MOST_SKIPPABLE_FRAMES = 4;
    char head[10] = {};
    off_t at = 0;
    for (int skipped = 0; skipped <= MOST_SKIPPABLE_FRAMES; ++skipped) {
        const ssize_t got = ::pread(fd, head, sizeof head, at);
        const std::string_view start(head, got > 0 ? size_t(got) : 0);
        const qint64 frame = skippable_frame_length(start);
        if (frame > 0) {
            at += off_t(frame);
            continue;
        }
        const int filter = compression_named_by(start);
        if (skipped == 0 || filter == ARCHIVE_FILTER_ZSTD || filter == ARCHIVE_FILTER_LZ4)
            return filter;
        break;
    }
    return ARCHIVE_FILTER_NONE;
}

// Reads through one compression layer at most, as tar does: `filter`, the
// one the file's first bytes name, with no guessing at what it holds.
// Compressed data inside it is then simply not a tar archive, and a file
// that holds itself compressed cannot lead the reader on without end.
void read_one_compression_layer(struct archive* a, int filter)
{
    if (filter == ARCHIVE_FILTER_NONE)
        return;
    // The library cannot add its compress (.Z) reader this way (it crashes):
    // that one is offered for the library to find, and a second layer found
    // under it is refused once the archive is open.
    if (filter == ARCHIVE_FILTER_COMPRESS)
        ::archive_read_support_filter_compress(a);
    else
        ::archive_read_append_filter(a, filter);
}

const QString CUT_SHORT = QStringLiteral("damaged archive: the compressed stream is cut short");
const QString NOT_AN_ARCHIVE = QStringLiteral("Unrecognized archive format");

// The bytes of a file with at most one compression layer taken off, piece
// by piece: the file's own bytes when its first bytes name no compression,
// else what the library's reader of that one layer gives. A stream that
// ends before the end its checks need is damaged ("cut short").
class DecompressedStream : public PieceSource {
public:
    explicit DecompressedStream(const QString& path)
    {
        platform::UniqueFd fd = open_for_reading(path);
        m_compression = outer_compression(fd.get());
        if (m_compression == ARCHIVE_FILTER_NONE) {
            m_file = std::move(fd);
            m_buffer.resize(64 * 1024);
            return;
        }
        m_layer.emplace(std::move(fd), [this](struct archive* a, int) {
            read_one_compression_layer(a, m_compression);
            // Set, not guessed: guessing reads the start of the data, and a
            // failure there would be reported as an unknown format.
            ::archive_read_set_format(a, ARCHIVE_FORMAT_RAW);
        });
        if (!m_layer->is_open())
            throw ArchiveError(m_layer->failure());
        // The layer itself and the library's "none" below it.
        if (::archive_filter_count(m_layer->get()) > 2)
            throw ArchiveError(NOT_AN_ARCHIVE);
        Utf8Locale locale;
        if (!m_layer->next_header<ArchiveError>())
            m_ended = true;
    }

    int compression() const { return m_compression; }
    // The compressed file, or -1 when it is not compressed.
    int compressed_fd() const { return m_layer ? m_layer->fd() : -1; }

    std::string_view next_piece() override
    {
        if (m_ended)
            return {};
        return m_layer ? next_decompressed() : next_plain();
    }

    qint64 skip(qint64 count) override
    {
        // Only a plain file can pass over its bytes without reading them,
        // and never past its end: the reader then finds out it is cut short.
        struct stat st {};
        if (!m_file.valid() || count <= 0 || ::fstat(m_file.get(), &st) != 0)
            return 0;
        const off_t from = ::lseek(m_file.get(), 0, SEEK_CUR);
        if (from < 0 || from >= st.st_size)
            return 0;
        const off_t to = ::lseek(m_file.get(), std::min(off_t(count), st.st_size - from), SEEK_CUR);
        return to < 0 ? 0 : qint64(to - from);
    }

private:
    std::string_view next_plain()
    {
        for (;;) {
            const ssize_t got = ::read(m_file.get(), m_buffer.data(), size_t(m_buffer.size()));
            if (got >= 0)
                return std::string_view(m_buffer.data(), size_t(got));
            if (errno != EINTR)
                throw ArchiveError(QString::fromLocal8Bit(std::strerror(errno)));
        }
    }

    std::string_view next_decompressed()
    {
        Utf8Locale locale;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = ::archive_read_data_block(m_layer->get(), &block, &size, &offset);
        if (result == ARCHIVE_EOF) {
            m_ended = true;
            return {};
        }
        if (result < ARCHIVE_WARN) {
            const QString failure = library_error(m_layer->get(), QStringLiteral("damaged archive data"));
            // The readers say "truncated"; liblzma, that no progress is possible.
            if (failure.contains(QLatin1String("truncated"), Qt::CaseInsensitive)
                || failure.contains(QLatin1String("No progress is possible")))
                throw ArchiveError(CUT_SHORT);
            throw ArchiveError(failure);
        }
        return std::string_view(static_cast<const char*>(block), size);
    }

    int m_compression = ARCHIVE_FILTER_NONE;
    platform::UniqueFd m_file;
    std::optional<ArchiveInput> m_layer;
    QByteArray m_buffer;
    bool m_ended = false;
};

} // namespace

// ------------------------------------------------------- zip end record

namespace {

quint16 le16(const char* p)
{
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

quint32 le32(const char* p)
{
    return quint32(le16(p)) | quint32(le16(p + 2)) << 16;
}

quint64 le64(const char* p)
{
    return quint64(le32(p)) | quint64(le32(p + 4)) << 32;
}

bool read_at(int fd, QByteArray& buffer, qint64 size, qint64 offset)
{
    buffer.resize(size);
    return ::pread(fd, buffer.data(), size_t(size), off_t(offset)) == size;
}

// The end record of the zip file open at `fd`, looked for from the end.
struct EndRecord {
    qint64 position = 0;
    qint64 file_size = 0;
    QByteArray bytes; // from the record to the end of the file
    quint16 u16(qsizetype at) const { return le16(bytes.constData() + at); }
    quint32 u32(qsizetype at) const { return le32(bytes.constData() + at); }
};

std::optional<EndRecord> find_end_record(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 22)
        return std::nullopt;
    const qint64 tail_size = std::min<qint64>(st.st_size, 22 + 0xFFFF);
    QByteArray tail;
    if (!read_at(fd, tail, tail_size, st.st_size - tail_size))
        return std::nullopt;
    for (qsizetype at = tail_size - 22; at >= 0; --at) {
        if (tail.at(at) == 'P' && tail.mid(at, 4) == QByteArray("PK\x05\x06", 4))
            return EndRecord{st.st_size - tail_size + at, st.st_size, tail.mid(at)};
    }
    return std::nullopt;
}

// Where the central directory of the zip file open at `fd` stands, found
// through its end record (and the zip64 one when the record points there).
struct DirectoryPlace {
    qint64 offset = 0;
    qint64 size = 0;
};

std::optional<DirectoryPlace> find_central_directory(int fd)
{
    const std::optional<EndRecord> end = find_end_record(fd);
    if (!end)
        return std::nullopt;
    DirectoryPlace place{end->u32(16), end->u32(12)};
    if (place.offset == 0xFFFFFFFF || place.size == 0xFFFFFFFF || end->u16(10) == 0xFFFF) {
        // Zip64: the locator stands right before the end record.
        QByteArray record;
        if (end->position < 20 || !read_at(fd, record, 20, end->position - 20)
            || record.left(4) != QByteArray("PK\x06\x07", 4) || !read_at(fd, record, 56, qint64(le64(record.constData() + 8)))
            || record.left(4) != QByteArray("PK\x06\x06", 4))
            return std::nullopt;
        place.size = qint64(le64(record.constData() + 40));
        place.offset = qint64(le64(record.constData() + 48));
    }
    return place;
}

// Calls `visit(at, name_length)` for each record of a central directory read
// into memory, `at` being the record's offset in `directory`.
template <class Visit>
void for_each_directory_record(const QByteArray& directory, Visit visit)
{
    const char* data = directory.constData();
    const qsizetype size = directory.size();
    for (qsizetype at = 0; at + 46 <= size && le32(data + at) == 0x02014b50;) {
        const quint16 name_length = le16(data + at + 28);
        const qsizetype next = at + 46 + name_length + le16(data + at + 30) + le16(data + at + 32);
        if (next > size)
            return;
        visit(at, name_length);
        at = next;
    }
}

// Sets the MS-DOS directory attribute on the folder entries of the central
// directory just written: libarchive stores a folder's mode in the high bits
// of the external attributes but leaves that bit, which Windows tools read,
// unset.
void mark_folder_entries(int fd)
{
    const std::optional<DirectoryPlace> place = find_central_directory(fd);
    if (!place)
        throw ArchiveError(QStringLiteral("cannot find the central directory of the archive just written"));
    QByteArray directory;
    if (!read_at(fd, directory, place->size, place->offset))
        throw ArchiveError(QString::fromLocal8Bit(std::strerror(errno)));
    for_each_directory_record(directory, [&](qsizetype at, quint16 name_length) {
        if (name_length > 0 && directory.at(at + 46 + name_length - 1) == '/')
            directory[at + 38] = char(directory.at(at + 38) | 0x10);
    });
    if (!platform::write_all_at(fd, directory.constData(), size_t(place->size), off_t(place->offset)))
        throw ArchiveError(QString::fromLocal8Bit(std::strerror(errno)));
}

// ------------------------------------------------------- zip entry names

// The upper half of code page 437, the character set of zip names stored
// without the UTF-8 flag; the lower half is ASCII.
const char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

QString decode_cp437(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = quint8(byte);
        text.append(code < 0x80 ? QChar(code) : QChar(CP437_HIGH[code - 0x80]));
    }
    return text;
}

bool is_valid_utf8(const QByteArray& bytes)
{
    bool lossy = false;
    text::decode_utf8(bytes, &lossy);
    return !lossy;
}

// Whether a name stored with `flags` by an archiver on the system `host`
// (the high byte of "version made by") is UTF-8. Without the UTF-8 flag a
// name is code page 437, except that archivers on Unix store a file name's
// own bytes without setting the flag; on a system whose names are UTF-8 such
// a name is taken as UTF-8 when it is valid UTF-8.
bool stored_as_utf8(quint16 flags, quint8 host, const QByteArray& name)
{
    if (flags & 0x0800)
        return true;
#ifdef Q_OS_WIN
    Q_UNUSED(host);
    Q_UNUSED(name);
    return false;
#else
    constexpr quint8 UNIX_HOST = 3;
    return host == UNIX_HOST && is_valid_utf8(name);
#endif
}

// A name as its central directory record holds it, whole (a NUL in it
// included, where the library's text stops), and whether it is UTF-8.
struct StoredName {
    QByteArray bytes;
    bool utf8 = false;
};

// The stored names of a zip file, found by the text the library hands over
// for them (up to a NUL), in directory order.
using StoredNames = QHash<QByteArray, QList<StoredName>>;

// The names of the zip file open at `fd`, each with whether it is UTF-8,
// from the flags and "made by" field of its central directory record (which
// the archive library does not pass on). Empty when the directory cannot be
// read; the library reports that.
StoredNames stored_names_of(int fd)
{
    StoredNames names;
    const std::optional<DirectoryPlace> place = find_central_directory(fd);
    QByteArray directory;
    if (!place || !read_at(fd, directory, place->size, place->offset))
        return names;
    for_each_directory_record(directory, [&](qsizetype at, quint16 name_length) {
        const QByteArray name = directory.mid(at + 46, name_length);
        const bool utf8 = stored_as_utf8(le16(directory.constData() + at + 8), quint8(directory.at(at + 5)), name);
        const qsizetype nul = name.indexOf('\0');
        names[nul < 0 ? name : name.left(nul)].append(StoredName{name, utf8});
    });
    return names;
}

} // namespace

// ------------------------------------------------------------ ZipWriter

struct ZipWriter::Impl {
    explicit Impl(const QString& path)
        : out(path, [](struct archive* a) {
            ::archive_write_set_format_zip(a);
            ::archive_write_set_options(a, "zip:compression=deflate,zip:hdrcharset=UTF-8");
            ::archive_write_set_bytes_in_last_block(a, 1);
        }, [this](int fd) {
            if (has_folders)
                mark_folder_entries(fd);
        })
    {
    }
    bool has_folders = false;
    ArchiveOutput out;
};

ZipWriter::ZipWriter(const QString& path)
    : d(std::make_unique<Impl>(path))
{
}

ZipWriter::~ZipWriter()
{
    d->out.finish_quietly();
}

namespace {

void refuse_before_1980(time_t mtime)
{
    struct tm local {};
    ::localtime_r(&mtime, &local);
    if (local.tm_year + 1900 < 1980)
        throw ArchiveError(QStringLiteral("ZIP does not support timestamps before 1980"));
}

} // namespace

namespace {

// A zip entry for the file or folder `disk_path` (links followed).
void describe_zip_entry(archive_entry* entry, const QString& name, const struct stat& st, bool folder)
{
    refuse_before_1980(st.st_mtime);
    ::archive_entry_set_pathname_utf8(entry, (folder ? name + QLatin1Char('/') : name).toUtf8().constData());
    ::archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    ::archive_entry_set_perm(entry, st.st_mode & 07777);
    ::archive_entry_set_size(entry, folder ? 0 : st.st_size);
    ::archive_entry_set_mtime(entry, st.st_mtime, st.st_mtim.tv_nsec);
}

} // namespace

namespace {

// Writes the open file `source` as the entry `name`, unless it is the
// archive itself, which is never stored.
bool write_file_entry(ArchiveOutput& out, SourceFile& source, const QString& disk_path, const QString& name)
{
    if (out.is_archive(source.status))
        return false;
    Utf8Locale locale;
    Entry entry;
    describe_zip_entry(entry.get(), name, source.status, false);
    out.write_entry(entry.get(), std::move(source.fd), disk_path);
    return true;
}

void write_folder_entry(ArchiveOutput& out, const struct stat& st, const QString& name)
{
    Utf8Locale locale;
    Entry entry;
    describe_zip_entry(entry.get(), name, st, true);
    out.write_entry(entry.get());
}

} // namespace

bool ZipWriter::add_file(const QString& disk_path, const QString& name)
{
    SourceFile source = open_source(disk_path);
    return write_file_entry(d->out, source, disk_path, name);
}

bool ZipWriter::add_file(const fsops::OpenFolder& folder, const QByteArray& entry, const QString& name)
{
    SourceFile source = open_source(folder, entry, fsops::FollowLink::Yes);
    return write_file_entry(d->out, source, folder.path_of(entry), name);
}

void ZipWriter::add_folder(const QString& disk_path, const QString& name)
{
    const auto st = fsops::status(disk_path);
    if (!st)
        throw ArchiveError(system_error(errno, disk_path));
    write_folder_entry(d->out, *st, name);
    d->has_folders = true;
}

void ZipWriter::add_folder(const fsops::OpenFolder& folder, const QByteArray& entry, const QString& name)
{
    write_folder_entry(d->out, as_archive_error([&] { return folder.status(entry, fsops::FollowLink::Yes); }), name);
    d->has_folders = true;
}

void ZipWriter::close()
{
    d->out.finish();
}

bool ZipWriter::is_archive(const struct stat& st) const
{
    return d->out.is_archive(st);
}

// ------------------------------------------------------------ ZipReader

struct ZipReader::Impl {
    explicit Impl(const QString& path)
        : in(path, [](struct archive* a, int) {
            // The seekable reader follows the central directory, as unzip
            // does. With no character set given the library hands names
            // without the UTF-8 flag over as the stored bytes, which are
            // decoded here (zip_entry_name).
            ::archive_read_support_format_zip_seekable(a);
        })
    {
        if (in.is_open())
            stored_names = stored_names_of(in.fd());
    }
    ArchiveInput in;
    StoredNames stored_names;
    archive_entry* current = nullptr;
    QString current_name;
    bool empty = false;
};

namespace {

// libarchive does not recognise a zip archive without entries: a lone end
// record (with its optional comment) saying that there are none. Such an
// archive is valid and simply has nothing in it.
bool is_empty_zip(int fd)
{
    const std::optional<EndRecord> end = find_end_record(fd);
    if (!end)
        return false;
    // The record, its comment and nothing else make up the whole file.
    const bool alone = end->position == 0 && 22 + end->u16(20) == end->file_size;
    return alone && end->u16(8) == 0 && end->u16(10) == 0;
}

// The name of a zip entry as its archiver meant it: whole, UTF-8 or code
// page 437 as its central directory record says. A name the directory does
// not hold (the library took it from a Unicode path field) is UTF-8 when it
// is valid UTF-8.
QString zip_entry_name(archive_entry* entry, StoredNames& stored_names)
{
    const char* raw = ::archive_entry_pathname(entry);
    if (!raw)
        return entry_name(entry);
    QByteArray bytes(raw);
    bool utf8 = false;
    const auto found = stored_names.find(bytes);
    if (found != stored_names.end() && !found->isEmpty()) {
        const StoredName stored = found->takeFirst();
        bytes = stored.bytes;
        utf8 = stored.utf8;
    } else {
        utf8 = is_valid_utf8(bytes);
    }
    return utf8 ? QString::fromUtf8(bytes) : decode_cp437(bytes);
}

// The length of an entry's data as extraction writes it: a link's is its
// stored target text, which the library does not count as data.
qint64 zip_entry_size(archive_entry* entry)
{
    if (::archive_entry_filetype(entry) == AE_IFLNK) {
        const char* target = ::archive_entry_symlink(entry);
        return target ? qint64(std::strlen(target)) : 0;
    }
    return ::archive_entry_size(entry);
}

} // namespace

ZipReader::ZipReader(const QString& path)
    : d(std::make_unique<Impl>(path))
{
    if (!d->in.is_open()) {
        d->empty = is_empty_zip(d->in.fd());
        if (!d->empty)
            throw InvalidZipError(d->in.failure());
    }
}

ZipReader::~ZipReader() = default;

bool ZipReader::next(ZipEntryInfo& info)
{
    if (d->empty)
        return false;
    Utf8Locale locale;
    archive_entry* entry = d->in.next_header<InvalidZipError>();
    if (!entry)
        return false;
    d->current = entry;
    info.name = zip_entry_name(entry, d->stored_names);
    info.name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    d->current_name = info.name;
    info.size = zip_entry_size(entry);
    info.modified = QDateTime::fromSecsSinceEpoch(qint64(::archive_entry_mtime(entry)));
    info.is_dir = info.name.endsWith(QLatin1Char('/'));
    return true;
}

void ZipReader::read_data_to(int fd)
{
    Utf8Locale locale;
    if (::archive_entry_is_encrypted(d->current))
        throw ArchiveError(QStringLiteral("File '") + d->current_name
                           + QStringLiteral("' is encrypted, password required for extraction"));
    if (::archive_entry_filetype(d->current) == AE_IFLNK) {
        // A link entry's data is its target text, as stored; it is written
        // as a file.
        const char* target = ::archive_entry_symlink(d->current);
        const QByteArray bytes = target ? QByteArray(target) : QByteArray();
        if (!platform::write_all(fd, bytes.constData(), size_t(bytes.size())))
            throw ArchiveError(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    bool write_failed = false;
    const QString failure = copy_entry_data(d->in.get(), fd, &write_failed);
    if (failure.isNull())
        return;
    if (write_failed)
        throw ArchiveError(failure);
    const bool unsupported = failure.contains(QLatin1String("compression method"), Qt::CaseInsensitive)
        || failure.contains(QLatin1String("ncrypt"), Qt::CaseInsensitive)
        || failure.contains(QLatin1String("not supported"), Qt::CaseInsensitive)
        || failure.contains(QLatin1String("unsupported"), Qt::CaseInsensitive);
    if (unsupported)
        throw ArchiveError(failure);
    throw InvalidZipError(failure);
}

// ------------------------------------------------------------ extraction

QString sanitized_member_path(const QString& name)
{
    QString text = name;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A drive ("C:") or network-share ("//server/share") prefix.
    // A drive only when a separator or nothing follows, so that "a:b.txt"
    // stays a name (its ":" becomes "_" below).
    if (text.size() >= 2 && text.at(1) == QLatin1Char(':') && text.at(0).isLetter() && text.at(0).unicode() < 128
        && (text.size() == 2 || text.at(2) == QLatin1Char('/'))) {
        text = text.mid(2);
    } else if (text.startsWith(QLatin1String("//")) && !text.startsWith(QLatin1String("///"))) {
        const qsizetype server_end = text.indexOf(QLatin1Char('/'), 2);
        if (server_end > 2) {
            const qsizetype share_end = text.indexOf(QLatin1Char('/'), server_end + 1);
            if (share_end != server_end + 1)
                text = share_end < 0 ? QString() : text.mid(share_end);
        }
    }
    // Characters a name cannot hold on this system. Windows also refuses
    // names ending in a dot or a blank; elsewhere only "/" and NUL are out,
    // so "a?.txt" and "x." keep their names and never collide with others.
#ifdef Q_OS_WIN
    static const QString illegal = QStringLiteral(":<>|\"?*") + QChar(0);
    constexpr bool strip_trailing_dots_and_blanks = true;
#else
    static const QString illegal = QString(QChar(0));
    constexpr bool strip_trailing_dots_and_blanks = false;
#endif
    QStringList kept;
    for (QString part : text.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        for (QChar& c : part) {
            if (illegal.contains(c))
                c = QLatin1Char('_');
        }
        while (strip_trailing_dots_and_blanks && !part.isEmpty()
               && (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' '))))
            part.chop(1);
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

namespace {

// Creates the folders of `relative` below `target` one by one. A link or a
// file in the way is refused: nothing is written through a link.
void make_folders_inside(const QString& target, const QString& relative)
{
    if (relative.isEmpty())
        return;
    QString current = target;
    for (const QString& part : relative.split(QLatin1Char('/'))) {
        current = paths::join(current, part);
        auto st = fsops::link_status(current);
        if (!st) {
            if (fsops::file_system().make_dir(fsops::encode(current), 0777) != 0 && errno != EEXIST)
                throw fsops::Error::from_errno(errno, current);
            st = fsops::link_status(current);
            if (!st)
                throw fsops::Error::from_errno(errno, current);
        }
        if (S_ISLNK(st->st_mode))
            throw ArchiveError(QStringLiteral("refusing to write through the symbolic link '") + current
                               + QLatin1Char('\''));
        if (!S_ISDIR(st->st_mode))
            throw fsops::Error::from_errno(ENOTDIR, current);
    }
}

mode_t current_umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A file entry, complete and checked, or nothing: a damaged entry never
// replaces the file that stood there.
void extract_file(ZipReader& reader, const QString& target, const QString& relative, mode_t mode)
{
    make_folders_inside(target, paths::dirname(relative));
    fsops::write_replacing(paths::join(target, relative), mode, [&](int fd) { reader.read_data_to(fd); });
}

} // namespace

void extract_zip(const QString& archive_path, const QString& target,
                 const std::function<void(const QString& name)>& before_entry)
{
    ZipReader reader(archive_path);
    extract_zip(reader, target, before_entry);
}

void extract_zip(ZipReader& reader, const QString& target,
                 const std::function<void(const QString& name)>& before_entry)
{
    const mode_t file_mode = 0666 & ~current_umask();
    ZipEntryInfo info;
    while (reader.next(info)) {
        if (before_entry)
            before_entry(info.name);
        const QString relative = sanitized_member_path(info.name);
        if (info.is_dir) {
            make_folders_inside(target, relative);
            continue;
        }
        if (relative.isEmpty())
            throw ArchiveError(QStringLiteral("entry '") + info.name + QStringLiteral("' has no usable file name"));
        extract_file(reader, target, relative, file_mode);
    }
}

// ------------------------------------------------------------ TarWriter

struct TarWriter::Impl {
    Impl(const QString& path, bool gzip)
        : out(path, [gzip](struct archive* a) {
            ::archive_write_set_format_pax_restricted(a);
            if (gzip) {
                ::archive_write_add_filter_gzip(a);
                ::archive_write_set_bytes_in_last_block(a, 1);
            } else {
                // Filled up to whole records of 20 blocks, as tar readers expect.
                ::archive_write_set_bytes_in_last_block(a, 10240);
            }
        })
    {
    }
    ArchiveOutput out;
};

TarWriter::TarWriter(const QString& path, bool gzip)
    : d(std::make_unique<Impl>(path, gzip))
{
}

TarWriter::~TarWriter()
{
    d->out.finish_quietly();
}

namespace {

// A tar entry for the entry `st` describes; `link_target` for a link.
void describe_tar_entry(archive_entry* entry, const QString& name, const struct stat& st, const QByteArray& link_target)
{
    const bool folder = S_ISDIR(st.st_mode);
    ::archive_entry_set_pathname_utf8(entry, (folder ? name + QLatin1Char('/') : name).toUtf8().constData());
    ::archive_entry_set_mode(entry, st.st_mode);
    ::archive_entry_set_uid(entry, st.st_uid);
    ::archive_entry_set_gid(entry, st.st_gid);
    ::archive_entry_set_mtime(entry, st.st_mtime, 0);
    ::archive_entry_set_size(entry, S_ISREG(st.st_mode) ? st.st_size : 0);
    if (S_ISLNK(st.st_mode))
        ::archive_entry_set_symlink_utf8(entry, fsops::decode(link_target).toUtf8().constData());
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        ::archive_entry_set_rdev(entry, st.st_rdev);
}

} // namespace

bool TarWriter::add(const QString& disk_path, const QString& name)
{
    const fsops::EntryPlace place = as_archive_error([&] { return fsops::place_of(disk_path); });
    return add(place.folder, place.name, name);
}

bool TarWriter::add(const fsops::OpenFolder& folder, const QByteArray& entry, const QString& name)
{
    struct stat st = as_archive_error([&] { return folder.status(entry); });
    if (S_ISSOCK(st.st_mode))
        return false; // a socket cannot be stored
    SourceFile source{};
    QByteArray link_target;
    if (S_ISREG(st.st_mode)) {
        source = open_source(folder, entry, fsops::FollowLink::No);
        st = source.status;
    } else if (S_ISLNK(st.st_mode)) {
        link_target = as_archive_error([&] { return folder.read_link(entry); });
    }
    if (is_archive(st))
        return false;
    Utf8Locale locale;
    Entry header;
    describe_tar_entry(header.get(), name, st, link_target);
    d->out.write_entry(header.get(), std::move(source.fd), folder.path_of(entry));
    return true;
}

void TarWriter::add_folder(const fsops::OpenFolder& folder, const QString& name)
{
    const struct stat st = as_archive_error([&] { return folder.status(); });
    Utf8Locale locale;
    Entry header;
    describe_tar_entry(header.get(), name, st, QByteArray());
    d->out.write_entry(header.get());
}

void TarWriter::close()
{
    d->out.finish();
}

bool TarWriter::is_archive(const struct stat& st) const
{
    return d->out.is_archive(st);
}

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
// watch looks at the tar stream as it is read and keeps the places of such
// headers, for the reader to refuse the ones it read as headers.
class NegativeVolumeHeaders {
public:
    // The next piece of the stream.
    void scan(std::string_view piece)
    {
        const qint64 size = qint64(piece.size());
        // Where the next block starts in `piece`.
        qint64 at = (TAR_BLOCK - m_offset % TAR_BLOCK) % TAR_BLOCK;
        if (!m_partial.isEmpty()) {
            at = std::min(size, TAR_BLOCK - m_partial.size());
            m_partial.append(piece.data(), at);
            if (m_partial.size() == TAR_BLOCK) {
                look_at(m_partial.constData(), m_offset + at - TAR_BLOCK);
                m_partial.clear();
            }
        }
        for (; at + TAR_BLOCK <= size; at += TAR_BLOCK)
            look_at(piece.data() + at, m_offset + at);
        if (at < size)
            m_partial = QByteArray(piece.data() + at, size - at);
        m_offset += size;
    }

    // `count` bytes passed over unread: member data, never a header.
    void skipped(qint64 count)
    {
        m_offset += count;
        m_partial.clear();
    }

    // The name of the first such header in [from, to) of the stream; those
    // before `from` were member data and are forgotten.
    std::optional<QString> first_within(qint64 from, qint64 to)
    {
        while (!m_found.empty() && m_found.front().first < from)
            m_found.pop_front();
        if (m_found.empty() || m_found.front().first >= to)
            return std::nullopt;
        return m_found.front().second;
    }

private:
    void look_at(const char* block, qint64 offset)
    {
        if (is_negative_volume_header(block))
            m_found.emplace_back(offset, QString::fromUtf8(block, qsizetype(::strnlen(block, 100))));
    }

    qint64 m_offset = 0; // of the next piece in the stream
    QByteArray m_partial; // the start of a block the last piece cut
    std::deque<std::pair<qint64, QString>> m_found;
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

} // namespace

// The tar formats read from the decompressed stream, which the volume
// header watch sees go by.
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
        const std::string_view piece = stream.next_piece();
        volume_headers.scan(piece);
        return piece;
    }
    qint64 skip(qint64 count) override
    {
        const qint64 skipped = stream.skip(count);
        volume_headers.skipped(skipped);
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

    DecompressedStream stream;
    NegativeVolumeHeaders volume_headers;
    ArchiveInput in;
    QString current_name;
    qint64 current_size = 0;
    qint64 current_sparse_data = -1;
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
    archive_entry* entry = d->in.next_header<ArchiveError>();
    d->refuse_damaged_volume_header();
    if (!entry)
        return false;
    member.name = entry_name(entry);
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
    if (const char* hard = ::archive_entry_hardlink_utf8(entry)) {
        member.kind = TarMember::Kind::HardLink;
        member.link_target = QString::fromUtf8(hard);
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
        const char* target = ::archive_entry_symlink_utf8(entry);
        member.link_target = target ? QString::fromUtf8(target) : QString();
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
        if (!platform::write_all_at(fd, block, size, off_t(offset)))
            throw ArchiveError(QString::fromLocal8Bit(std::strerror(errno)));
        end = std::max<qint64>(end, offset + qint64(size));
        delivered += qint64(size);
    }
    // The library ends a sparse member quietly where its stored data ends,
    // even when its map promises more: that member is cut short.
    if (delivered < d->current_sparse_data)
        throw ArchiveError(QStringLiteral("Damaged tar archive: the data of '") + d->current_name
                           + QStringLiteral("' ends early (%1 of %2 bytes)").arg(delivered).arg(d->current_sparse_data));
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
