#include "common/archive_io.h"

#include "common/named_file.h"

namespace archives::detail {

ArchiveLocale::ArchiveLocale(Names names)
{
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    static const locale_t bytes = ::newlocale(LC_CTYPE_MASK, "C", locale_t(nullptr));
    const locale_t wanted = names == Names::Utf8 ? utf8 : bytes;
    m_previous = wanted ? ::uselocale(wanted) : locale_t(nullptr);
}

ArchiveLocale::~ArchiveLocale()
{
    if (m_previous)
        ::uselocale(m_previous);
}

QString library_error(struct archive* a, const QString& fallback)
{
    const char* text = ::archive_error_string(a);
    // A message may hold a name's own bytes, which are not always UTF-8.
    return text ? fsops::decode(QByteArray(text)) : fallback;
}

QString system_error(int code, const QString& path)
{
    return fsops::Error::from_errno(code, path).text();
}

platform::UniqueFd open_for_reading(const QString& path)
{
    // Archives are read on the window's thread: a named pipe there must not
    // hold it, nor a device that never ends.
    return as_archive_error([&] { return fsops::open_without_waiting(path, O_RDONLY); });
}

SourceFile checked_source(platform::UniqueFd fd, const QString& disk_path)
{
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw ArchiveError(fsops::Error(EINVAL, fsops::not_a_regular_file(), disk_path).text());
    return SourceFile{std::move(fd), st};
}

SourceFile open_source(const QString& disk_path)
{
    return checked_source(open_for_reading(disk_path), disk_path);
}

SourceFile open_source(const fsops::OpenFolder& folder, const QByteArray& entry, fsops::FollowLink follow)
{
    // A device met on the way is not opened at all: opening one can act on it.
    const struct stat st = as_archive_error([&] { return folder.status(entry, follow); });
    if (!S_ISREG(st.st_mode))
        throw ArchiveError(fsops::Error(EINVAL, fsops::not_a_regular_file(), folder.path_of(entry)).text());
    return checked_source(as_archive_error([&] { return folder.open_file(entry, O_RDONLY | O_NONBLOCK, follow); }),
                          folder.path_of(entry));
}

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
    if (const char* raw = ::archive_entry_pathname(entry))
        return fsops::decode(QByteArray(raw));
    if (const char* utf8 = ::archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    return QString();
}

// ------------------------------------------------------- ArchiveOutput

// Where the stream the library writes goes: the archive's open file, through
// the file system seam. A failure is the library's error, in the system's
// words ("No space left on device"), and the end of the stream: nothing is
// written after it.
class OutputFile {
public:
    virtual ~OutputFile() = default;

    // The library's callbacks, which are C: nothing may be thrown through them.
    // A failed write is not told to the library: one that has failed leaves
    // its compressor's memory behind when it is freed inside an entry.
    // The failure is kept, the rest of the stream goes nowhere, and the
    // writer asks check_written after each step and gives up there.
    static la_ssize_t write_callback(struct archive*, void* file, const void* data, size_t size)
    {
        auto* output = static_cast<OutputFile*>(file);
        if (output->m_failure == 0 && !output->write(data, size))
            output->m_failure = errno != 0 ? errno : EIO;
        return la_ssize_t(size);
    }
    static int close_callback(struct archive* a, void* file)
    {
        auto* output = static_cast<OutputFile*>(file);
        output->m_finished = output->taken(a, [&] { return output->finish(); });
        return output->m_finished ? ARCHIVE_OK : ARCHIVE_FATAL;
    }

    // Throws unless the stream was finished whole. The library passes over
    // what its close callback says, and the last bytes of a compressed
    // stream are written there: the stream is asked itself, once the
    // library has closed it.
    void check_finished() const
    {
        check_written();
        if (!m_finished)
            throw ArchiveError(QStringLiteral("cannot finish the archive"));
    }

    // Throws when a write of the stream has failed.
    void check_written() const
    {
        if (m_failure != 0)
            throw ArchiveError(QString::fromLocal8Bit(std::strerror(m_failure)));
    }

protected:
    // False with errno set when the file cannot take the data.
    virtual bool write(const void* data, size_t size) = 0;
    virtual bool finish() = 0;

    static bool write_out(int fd, const void* data, size_t size)
    {
        return fsops::file_system().write_data(fd, data, size) == 0;
    }

private:
    // Runs `put` unless a write failed before; that failure, or its own, is
    // the library's error.
    template <class Put>
    bool taken(struct archive* a, Put put)
    {
        if (m_failure == 0 && !put())
            m_failure = errno != 0 ? errno : EIO;
        if (m_failure == 0)
            return true;
        ::archive_set_error(a, m_failure, "%s", std::strerror(m_failure));
        return false;
    }

    int m_failure = 0;
    bool m_finished = false;
};

// The stream as the library writes it.
class PlainFile : public OutputFile {
public:
    explicit PlainFile(int fd)
        : m_fd(fd)
    {
    }

private:
    bool write(const void* data, size_t size) override { return write_out(m_fd, data, size); }
    bool finish() override { return true; }

    int m_fd;
};

// A gzip stream (RFC 1952) of what the library writes, through zlib.
class GzipFile : public OutputFile {
public:
    explicit GzipFile(int fd)
        : m_fd(fd)
    {
        // 16 + 15: gzip framing, the largest window.
        if (::deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw ArchiveError(QStringLiteral("cannot start the gzip stream"));
    }
    ~GzipFile() override { ::deflateEnd(&m_stream); }
    GzipFile(const GzipFile&) = delete;
    GzipFile& operator=(const GzipFile&) = delete;

private:
    bool write(const void* data, size_t size) override { return deflate_all(data, size, Z_NO_FLUSH); }
    bool finish() override { return deflate_all(nullptr, 0, Z_FINISH); }

    bool deflate_all(const void* data, size_t size, int flush)
    {
        m_stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        m_stream.avail_in = uInt(size);
        for (;;) {
            m_stream.next_out = m_output;
            m_stream.avail_out = sizeof m_output;
            const int result = ::deflate(&m_stream, flush);
            if (result == Z_STREAM_ERROR) {
                errno = EIO;
                return false;
            }
            if (!write_out(m_fd, m_output, sizeof m_output - m_stream.avail_out))
                return false;
            if (flush == Z_FINISH ? result == Z_STREAM_END : m_stream.avail_in == 0 && m_stream.avail_out != 0)
                return true;
        }
    }

    int m_fd;
    z_stream m_stream {};
    unsigned char m_output[64 * 1024];
};

namespace {

// Where the archive `path` goes: its folder, held from now on, and its name.
fsops::EntryPlace archive_place(const QString& path)
{
    try {
        return fsops::place_of(path);
    } catch (const fsops::Error& error) {
        throw ArchiveError(system_error(error.code(), path));
    }
}

// What stands under `name` in `folder`, not followed; nothing when nothing
// does.
std::optional<struct stat> entry_status(const fsops::OpenFolder& folder, const QByteArray& name, const QString& path)
{
    struct stat st {};
    if (::fstatat(folder.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return st;
    if (errno != ENOENT)
        throw ArchiveError(system_error(errno, path));
    return std::nullopt;
}

[[noreturn]] void refuse_special(const QString& path)
{
    throw ArchiveError(fsops::Error(EINVAL, fsops::not_a_regular_file(), path).text());
}

} // namespace

ArchiveOutput::ArchiveOutput(const QString& path, fsops::ReplacePolicy replace,
                             const std::function<void(struct archive*)>& setup, std::function<void(int fd)> mend,
                             OutputStream stream)
    : m_path(path)
    , m_replace(replace)
    , m_mend(std::move(mend))
    , m_place(archive_place(path))
{
    Utf8Locale locale;
    m_replaced = entry_status(m_place->folder, m_place->name, path);
    // Refused before anything is written.
    if (m_replaced && S_ISDIR(m_replaced->st_mode))
        throw ArchiveError(system_error(EISDIR, path));
    if (m_replaced && replace == fsops::ReplacePolicy::NeverReplace)
        throw ArchiveError(system_error(EEXIST, path));
    if (m_replaced && fsops::is_special_file(*m_replaced))
        open_null_device();
    // A file replaced keeps its permissions; a link there is no file of ours.
    m_final_mode = m_replaced && S_ISREG(m_replaced->st_mode) ? m_replaced->st_mode & 0777 : 0666 & ~fsops::current_umask();
    if (!m_null_device.valid()) {
        as_archive_error([&] { m_file.emplace(m_place->folder.fd(), path); });
        ::fstat(m_file->fd(), &m_status);
    }
    const int fd = m_null_device.valid() ? m_null_device.get() : m_file->fd();
    try {
        if (stream == OutputStream::Gzip)
            m_output = std::make_unique<GzipFile>(fd);
        else
            m_output = std::make_unique<PlainFile>(fd);
        m_a = ::archive_write_new();
        setup(m_a);
        if (::archive_write_open(m_a, m_output.get(), nullptr, &OutputFile::write_callback, &OutputFile::close_callback)
            != ARCHIVE_OK)
            throw ArchiveError(library_error(m_a, QStringLiteral("cannot write the archive")));
    } catch (...) {
        abandon();
        throw;
    }
}

ArchiveOutput::~ArchiveOutput()
{
    abandon();
}

void ArchiveOutput::open_null_device()
{
    // Only the null device stands in for an archive: written into, it keeps
    // nothing. Any other special file is left as it is, never replaced by a
    // regular file or written to.
    if (!fsops::is_null_device(*m_replaced))
        refuse_special(m_path);
    m_null_device = platform::UniqueFd(fsops::file_system().open_at(
        m_place->folder.fd(), m_place->name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0));
    if (!m_null_device.valid())
        throw ArchiveError(system_error(errno, m_path));
    // The node opened is the one looked at, or another null device.
    if (::fstat(m_null_device.get(), &m_status) != 0)
        throw ArchiveError(system_error(errno, m_path));
    if (!fsops::is_null_device(m_status))
        refuse_special(m_path);
}

void ArchiveOutput::write_entry(archive_entry* entry, platform::UniqueFd data, const QString& disk_path)
{
    if (::archive_write_header(m_a, entry) < ARCHIVE_WARN)
        throw ArchiveError(library_error(m_a, QStringLiteral("cannot write the archive")));
    m_output->check_written();
    if (data.valid())
        write_data(data.get(), disk_path);
    if (::archive_write_finish_entry(m_a) < ARCHIVE_WARN)
        throw ArchiveError(library_error(m_a, QStringLiteral("cannot write the archive")));
    m_output->check_written();
}

void ArchiveOutput::write_data(int fd, const QString& disk_path)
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
        if (::archive_write_data(m_a, buffer, size_t(got)) < 0)
            throw ArchiveError(library_error(m_a, QStringLiteral("cannot write the archive")));
        m_output->check_written();
    }
}

void ArchiveOutput::finish()
{
    if (m_done)
        return;
    Utf8Locale locale;
    try {
        if (::archive_write_close(m_a) != ARCHIVE_OK)
            throw ArchiveError(library_error(m_a, QStringLiteral("cannot finish the archive")));
        m_output->check_finished();
        ::archive_write_free(m_a);
        m_a = nullptr;
        if (m_null_device.valid()) {
            // The archive went nowhere, as it was to.
            if (!m_null_device.close())
                throw ArchiveError(system_error(errno, m_path));
            m_done = true;
            return;
        }
        if (m_mend)
            m_mend(m_file->fd());
        put_in_place();
    } catch (...) {
        abandon();
        throw;
    }
}

void ArchiveOutput::put_in_place()
{
    if (fsops::file_system().change_mode_of(m_file->fd(), m_final_mode) != 0)
        throw ArchiveError(system_error(errno, m_path));
    as_archive_error([&] {
        // A free name is taken in one step, so no moment leaves a second
        // name behind; a taken one is replaced through a rename.
        if (m_file->place_new(m_place->name, m_final_mode))
            return;
        if (m_replace == fsops::ReplacePolicy::NeverReplace)
            throw fsops::Error::from_errno(EEXIST, m_path);
        // What stands there now, should a pipe or a device have taken the
        // name while the archive was written, stays as it is.
        if (const auto there = entry_status(m_place->folder, m_place->name, m_path);
            there && fsops::is_special_file(*there))
            refuse_special(m_path);
        m_file->place_replacing(m_place->name, m_final_mode);
    });
    m_done = true;
}

void ArchiveOutput::abandon() noexcept
{
    if (m_done)
        return;
    m_done = true;
    if (m_a) {
        // Freeing an archive still open writes its end; it goes nowhere
        // that stays.
        Utf8Locale locale;
        ::archive_write_free(m_a);
        m_a = nullptr;
    }
    m_output.reset();
    // A file without a name goes with its descriptor; a temporary name is
    // removed in the folder held.
    m_file.reset();
    m_null_device = platform::UniqueFd();
}

bool ArchiveOutput::is_archive(const struct stat& st) const
{
    return fsops::same_file(st, m_status) || (m_replaced && fsops::same_file(st, *m_replaced));
}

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

qint64 skippable_frame_length(std::string_view start)
{
    if (start.size() < 8 || (quint8(start[0]) & 0xf0) != 0x50 || start.substr(1, 3) != std::string_view("\x2a\x4d\x18", 3))
        return 0;
    quint32 length = 0;
    for (int i = 7; i >= 4; --i)
        length = length << 8 | quint8(start[size_t(i)]);
    return 8 + qint64(length);
}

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

} // namespace archives::detail
