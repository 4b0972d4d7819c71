#include "common/archive_io.h"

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
    return text ? QString::fromUtf8(text) : fallback;
}

QString system_error(int code, const QString& path)
{
    return fsops::Error::from_errno(code, path).text();
}

mode_t current_umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

platform::UniqueFd open_for_reading(const QString& path)
{
    platform::UniqueFd fd(fsops::file_system().open_file(fsops::encode(path), O_RDONLY, 0));
    if (!fd.valid())
        throw ArchiveError(system_error(errno, path));
    return fd;
}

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

SourceFile open_source(const fsops::OpenFolder& folder, const QByteArray& entry, fsops::FollowLink follow)
{
    return checked_source(as_archive_error([&] { return folder.open_file(entry, O_RDONLY | O_NONBLOCK, follow); }),
                          folder.path_of(entry));
}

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

// A gzip stream (RFC 1952) written through zlib into an open file.
class GzipFile {
public:
    explicit GzipFile(int fd)
        : m_fd(fd)
    {
        // 16 + 15: gzip framing, the largest window.
        if (::deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw ArchiveError(QStringLiteral("cannot start the gzip stream"));
    }
    ~GzipFile() { ::deflateEnd(&m_stream); }
    GzipFile(const GzipFile&) = delete;
    GzipFile& operator=(const GzipFile&) = delete;

    // False with errno set when the file cannot take the output.
    bool write(const void* data, size_t size) { return deflate_all(data, size, Z_NO_FLUSH); }
    bool finish() { return deflate_all(nullptr, 0, Z_FINISH); }

    // The library's callbacks, which are C: nothing may be thrown through them.
    static la_ssize_t write_callback(struct archive* a, void* file, const void* data, size_t size)
    {
        if (static_cast<GzipFile*>(file)->write(data, size))
            return la_ssize_t(size);
        ::archive_set_error(a, errno, "%s", std::strerror(errno));
        return -1;
    }
    static int close_callback(struct archive* a, void* file)
    {
        if (static_cast<GzipFile*>(file)->finish())
            return ARCHIVE_OK;
        ::archive_set_error(a, errno, "%s", std::strerror(errno));
        return ARCHIVE_FATAL;
    }

private:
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
            if (!platform::write_all(m_fd, m_output, sizeof m_output - m_stream.avail_out))
                return false;
            if (flush == Z_FINISH ? result == Z_STREAM_END : m_stream.avail_in == 0 && m_stream.avail_out != 0)
                return true;
        }
    }

    int m_fd;
    z_stream m_stream {};
    unsigned char m_output[64 * 1024];
};

ArchiveOutput::ArchiveOutput(const QString& path, fsops::ReplacePolicy replace,
                             const std::function<void(struct archive*)>& setup, std::function<void(int fd)> mend,
                             OutputStream stream)
    : m_path(path)
    , m_replace(replace)
    , m_mend(std::move(mend))
{
    Utf8Locale locale;
    m_replaced = fsops::link_status(path);
    // Refused before anything is written.
    if (m_replaced && S_ISDIR(m_replaced->st_mode))
        throw ArchiveError(system_error(EISDIR, path));
    if (m_replaced && replace == fsops::ReplacePolicy::NeverReplace)
        throw ArchiveError(system_error(EEXIST, path));
    // A file replaced keeps its permissions; a link there is no file of ours.
    m_final_mode = m_replaced && S_ISREG(m_replaced->st_mode) ? m_replaced->st_mode & 0777 : 0666 & ~current_umask();
    m_fd = platform::UniqueFd(as_archive_error([&] { return fsops::create_temporary_beside(path, 0600, &m_temp_path); }));
    ::fstat(m_fd.get(), &m_status);
    try {
        if (stream == OutputStream::Gzip)
            m_gzip = std::make_unique<GzipFile>(m_fd.get());
        m_a = ::archive_write_new();
        setup(m_a);
        const int opened = m_gzip ? ::archive_write_open(m_a, m_gzip.get(), nullptr, &GzipFile::write_callback,
                                                         &GzipFile::close_callback)
                                  : ::archive_write_open_fd(m_a, m_fd.get());
        if (opened != ARCHIVE_OK)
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

void ArchiveOutput::write_entry(archive_entry* entry, platform::UniqueFd data, const QString& disk_path)
{
    if (::archive_write_header(m_a, entry) < ARCHIVE_WARN)
        throw ArchiveError(library_error(m_a, QStringLiteral("cannot write the archive")));
    if (data.valid())
        write_file_data(m_a, data.get(), disk_path);
    if (::archive_write_finish_entry(m_a) < ARCHIVE_WARN)
        throw ArchiveError(library_error(m_a, QStringLiteral("cannot write the archive")));
}

void ArchiveOutput::finish()
{
    if (m_done)
        return;
    Utf8Locale locale;
    try {
        if (::archive_write_close(m_a) != ARCHIVE_OK)
            throw ArchiveError(library_error(m_a, QStringLiteral("cannot finish the archive")));
        ::archive_write_free(m_a);
        m_a = nullptr;
        if (m_mend)
            m_mend(m_fd.get());
        put_in_place();
    } catch (...) {
        abandon();
        throw;
    }
}

void ArchiveOutput::put_in_place()
{
    if (fsops::file_system().change_mode_of(m_fd.get(), m_final_mode) != 0)
        throw ArchiveError(system_error(errno, m_path));
    if (!m_fd.close())
        throw ArchiveError(system_error(errno, m_path));
    if (fsops::file_system().rename(fsops::encode(m_temp_path), fsops::encode(m_path),
                                    m_replace == fsops::ReplacePolicy::Replace)
        != 0)
        throw ArchiveError(system_error(errno, m_path));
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
    m_gzip.reset();
    m_fd.close();
    if (!m_temp_path.isEmpty())
        fsops::file_system().unlink(fsops::encode(m_temp_path));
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
