/*
 * Parses a zip file's trailing tables directly from a file descriptor. The end record, searched
 * for from the back, gives the place of the central directory, which is loaded whole and walked
 * record by record, either to collect the stored names or to patch attribute bytes and write the
 * directory back. File reads go through one bounds-checked positional helper, so the descriptor's
 * own offset is left alone. The name helpers work from a record's flags, host byte and raw bytes.
 */
#include "common/zip_directory.h"

#include "common/archives.h"
#include "common/text_decoding.h"
#include "platform/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace archives::detail {

namespace {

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

// The "version made by" host of archivers on Unix.
constexpr quint8 UNIX_HOST = 3;

} // namespace

// Each byte goes through quint8 first, since a signed char of 0x80 or more would spread its sign
// bits over the result. Bytes 34 12 give 0x1234.
quint16 le16(const char* p)
{
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

// The high half is widened before the shift; as a quint16 it would promote to int, which 0xFFFF <<
// 16 overflows.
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
    // The place comes from the file's own fields: it must lie inside the
    // file before it sizes the buffer.
    struct stat st;
    // Subtracting the offset, already known to be within the file, avoids the overflow that offset
    // + size could cause. A 64-bit field too large for qint64 arrives negative and is refused here
    // too.
    if (size < 0 || offset < 0 || ::fstat(fd, &st) != 0 || offset > st.st_size || size > st.st_size - offset)
        return false;
    buffer.resize(size);
    // A short read counts as failure, so on success the buffer is wholly filled.
    return ::pread(fd, buffer.data(), size_t(size), off_t(offset)) == size;
}

std::optional<EndRecord> find_end_record(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 22)
        return std::nullopt;
    // The record is 22 bytes plus a comment whose length is a 16-bit field, so it starts within
    // the last 65557 bytes.
    const qint64 tail_size = std::min<qint64>(st.st_size, 22 + 0xFFFF);
    QByteArray tail;
    if (!read_at(fd, tail, tail_size, st.st_size - tail_size))
        return std::nullopt;
    // Starting 22 bytes before the end guarantees that a match holds all the fixed fields read
    // later through u16 and u32. In a 100000-byte file without a comment the tail starts at 34443,
    // and the match at 65535 gives position 99978.
    for (qsizetype at = tail_size - 22; at >= 0; --at) {
        if (tail.at(at) == 'P' && tail.mid(at, 4) == QByteArray("PK\x05\x06", 4))
            return EndRecord{st.st_size - tail_size + at, st.st_size, tail.mid(at)};
    }
    return std::nullopt;
}

std::optional<DirectoryPlace> find_central_directory(int fd)
{
    const std::optional<EndRecord> end = find_end_record(fd);
    if (!end)
        return std::nullopt;
    DirectoryPlace place{end->u32(16), end->u32(12)};
    // A field filled with ones means the real value did not fit and stands in the zip64 record.
    if (place.offset == 0xFFFFFFFF || place.size == 0xFFFFFFFF || end->u16(10) == 0xFFFF) {
        // Zip64: the locator stands right before the end record.
        QByteArray record;
        // One buffer serves both reads: the zip64 record's offset is taken from the locator before
        // the second read overwrites it.
        if (end->position < 20 || !read_at(fd, record, 20, end->position - 20)
            || record.left(4) != QByteArray("PK\x06\x07", 4) || !read_at(fd, record, 56, qint64(le64(record.constData() + 8)))
            || record.left(4) != QByteArray("PK\x06\x06", 4))
            return std::nullopt;
        place.size = qint64(le64(record.constData() + 40));
        place.offset = qint64(le64(record.constData() + 48));
    }
    return place;
}

void mark_folder_entries(int fd)
{
    const std::optional<DirectoryPlace> place = find_central_directory(fd);
    if (!place)
        throw ArchiveError(QStringLiteral("cannot find the central directory of the archive just written"));
    QByteArray directory;
    if (!read_at(fd, directory, place->size, place->offset))
        throw ArchiveError(QString::fromLocal8Bit(std::strerror(errno)));
    // The visitor edits the buffer being walked. Only one attribute byte changes, never a length,
    // so the walk stays in step and the directory fits back exactly where it was read.
    for_each_directory_record(directory, [&](qsizetype at, quint16 name_length) {
        if (name_length > 0 && directory.at(at + 46 + name_length - 1) == '/')
            directory[at + 38] = char(directory.at(at + 38) | 0x10);
    });
    if (!platform::write_all_at(fd, directory.constData(), size_t(place->size), off_t(place->offset)))
        throw ArchiveError(QString::fromLocal8Bit(std::strerror(errno)));
}

QString decode_cp437(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = quint8(byte);
        // Byte 0x82, for instance, takes entry 2 of the table, U+00E9.
        text.append(code < 0x80 ? QChar(code) : QChar(CP437_HIGH[code - 0x80]));
    }
    return text;
}

bool stored_as_utf8(quint16 flags, quint8 host, const QByteArray& name)
{
    if (flags & 0x0800)
        return true;
#ifdef Q_OS_WIN
    Q_UNUSED(host);
    Q_UNUSED(name);
    return false;
#else
    return host == UNIX_HOST && text::is_valid_utf8(name);
#endif
}

// Unlike stored_as_utf8, this ignores whether the bytes are valid: an unflagged Unix name holding
// a lone 0xE9 is a file name here but not UTF-8 there.
bool stored_as_file_name(quint16 flags, quint8 host)
{
    if (flags & 0x0800)
        return true;
#ifdef Q_OS_WIN
    Q_UNUSED(host);
    return false;
#else
    return host == UNIX_HOST;
#endif
}

QList<StoredName> stored_names_of(int fd)
{
    QList<StoredName> names;
    const std::optional<DirectoryPlace> place = find_central_directory(fd);
    QByteArray directory;
    if (!place || !read_at(fd, directory, place->size, place->offset))
        return names;
    for_each_directory_record(directory, [&](qsizetype at, quint16 name_length) {
        const QByteArray name = directory.mid(at + 46, name_length);
        const quint16 flags = le16(directory.constData() + at + 8);
        // "Version made by" is little-endian at offset 4, so its high byte, the host, is at 5.
        const auto host = quint8(directory.at(at + 5));
        names.append(StoredName{name, stored_as_utf8(flags, host, name), stored_as_file_name(flags, host),
                                (flags & 0x0800) != 0});
    });
    return names;
}

} // namespace archives::detail
