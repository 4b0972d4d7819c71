#pragma once

// What the archive readers and writers share: libarchive handles that free
// themselves, files opened for an archive, and the stream of a file with
// its compression layer taken off. Internal to the archive code.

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
#include <memory>
#include <optional>
#include <string_view>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>
namespace archives::detail {

// libarchive converts names between the archive's character set and the
// current locale's. Under a "C" locale anything beyond ASCII would be lost,
// so every libarchive call runs under a UTF-8 character type, except where
// a name that is not UTF-8 must be handed over as its bytes.
class ArchiveLocale {
public:
    enum class Names { Utf8, Bytes };
    explicit ArchiveLocale(Names names);
    ~ArchiveLocale();
    ArchiveLocale(const ArchiveLocale&) = delete;
    ArchiveLocale& operator=(const ArchiveLocale&) = delete;

private:
    locale_t m_previous = nullptr;
};

class Utf8Locale : public ArchiveLocale {
public:
    Utf8Locale()
        : ArchiveLocale(Names::Utf8)
    {
    }
};

QString library_error(struct archive* a, const QString& fallback);

QString system_error(int code, const QString& path);

platform::UniqueFd open_for_reading(const QString& path);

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
SourceFile checked_source(platform::UniqueFd fd, const QString& disk_path);

SourceFile open_source(const QString& disk_path);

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
SourceFile open_source(const fsops::OpenFolder& folder, const QByteArray& entry, fsops::FollowLink follow);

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
QString copy_entry_data(struct archive* a, int fd, bool* write_failed);

QString entry_name(archive_entry* entry);

// How the stream the library writes reaches the archive's file.
enum class OutputStream {
    AsWritten,
    // One gzip stream. The library's own gzip filter compresses the format's
    // stream before it is filled up to whole records; here the filled stream
    // is compressed, as tar readers expect.
    Gzip,
};

class OutputFile;

// An archive being written in the folder of `path` as a file without a name
// (0600 while written), given its final mode and its name only once it is
// complete: so a failure, an abandoned archive, or the end of the process
// while it is written leaves what stood at `path` as it was and nothing
// beside it. (Where the file system cannot make a file without a name, it is
// made under a temporary name in that folder, which only a process killed
// outright leaves behind.) The folder is resolved once, when the archive is
// begun. A free name is taken at once; what stands at `path` is replaced
// through a temporary name and a rename (a link there is replaced, never
// written through); with NeverReplace an existing entry at `path` is an
// error and stays. A named pipe, a socket or a device at `path` is never
// replaced: the archive is written into the null device there (and so goes
// nowhere), and any other is refused ("Not a regular file"), before and
// again when the archive takes its name. The final mode is that of the file
// replaced, else a new file's. `setup` chooses the format and filters, and `mend`, when given,
// may touch up the written file (open for reading and writing) before it
// takes its name. A write that fails says why in the system's words.
class ArchiveOutput {
public:
    ArchiveOutput(const QString& path, fsops::ReplacePolicy replace, const std::function<void(struct archive*)>& setup,
                  std::function<void(int fd)> mend = {}, OutputStream stream = OutputStream::AsWritten);
    ~ArchiveOutput(); // abandons an archive not finished
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;

    // One entry: its header, then the contents of the open file `data`
    // (closed here) when there is one.
    void write_entry(archive_entry* entry, platform::UniqueFd data = {}, const QString& disk_path = QString());

    // Writes the end of the archive, mends it, and puts it in place, once.
    // When any of it fails the archive is abandoned.
    void finish();

    // True for the file being written and for the entry it will replace,
    // neither of which an archive stores.
    bool is_archive(const struct stat& st) const;

private:
    // Streams the open file `fd` into the current entry.
    void write_data(int fd, const QString& disk_path);
    void open_null_device();
    void put_in_place();
    void abandon() noexcept;

    QString m_path;
    fsops::ReplacePolicy m_replace;
    std::function<void(int fd)> m_mend;
    std::optional<fsops::EntryPlace> m_place; // the folder held, the archive's name in it
    std::optional<struct stat> m_replaced; // what stood at the path, not followed
    mode_t m_final_mode = 0;
    std::optional<fsops::PendingFile> m_file;
    // Where the archive goes instead when the null device stands at its
    // path.
    platform::UniqueFd m_null_device;
    struct stat m_status {};
    std::unique_ptr<OutputFile> m_output;
    struct archive* m_a = nullptr;
    bool m_done = false;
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
        } catch (const std::exception& error) {
            // The bytes of the message, a name's own among them.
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
int compression_named_by(std::string_view start);

// The length of the skippable frame (zstd and lz4 share them) that `start`
// begins with, header included, or 0 when it begins with none.
qint64 skippable_frame_length(std::string_view start);

// The compression the file open at `fd` begins with. Skippable frames
// (the parallel zstd compressor writes one first) hold no data: the frame
// after them names the compression, which must be one that has them.
int outer_compression(int fd);

// Reads through one compression layer at most, as tar does: `filter`, the
// one the file's first bytes name, with no guessing at what it holds.
// Compressed data inside it is then simply not a tar archive, and a file
// that holds itself compressed cannot lead the reader on without end.
void read_one_compression_layer(struct archive* a, int filter);

inline const QString CUT_SHORT = QStringLiteral("damaged archive: the compressed stream is cut short");
inline const QString NOT_AN_ARCHIVE = QStringLiteral("Unrecognized archive format");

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

} // namespace archives::detail
