#include "common/archive_io.h"

namespace archives::detail {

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
    if (const char* utf8 = ::archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* raw = ::archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return QString();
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
