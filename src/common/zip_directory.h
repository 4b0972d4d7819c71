#pragma once

// The parts of a zip file the archive library does not pass on: its end
// records, its central directory and the names as they are stored.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace archives::detail {

// ------------------------------------------------------- zip end record

quint16 le16(const char* p);

quint32 le32(const char* p);

quint64 le64(const char* p);

// Reads `size` bytes at `offset` of the file open at `fd` into `buffer`.
// False, with nothing allocated, when they do not lie wholly inside the file.
bool read_at(int fd, QByteArray& buffer, qint64 size, qint64 offset);

// The end record of the zip file open at `fd`, looked for from the end.
struct EndRecord {
    qint64 position = 0;
    qint64 file_size = 0;
    QByteArray bytes; // from the record to the end of the file
    quint16 u16(qsizetype at) const { return le16(bytes.constData() + at); }
    quint32 u32(qsizetype at) const { return le32(bytes.constData() + at); }
};

std::optional<EndRecord> find_end_record(int fd);

// Where the central directory of the zip file open at `fd` stands, found
// through its end record (and the zip64 one when the record points there).
struct DirectoryPlace {
    qint64 offset = 0;
    qint64 size = 0;
};

std::optional<DirectoryPlace> find_central_directory(int fd);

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
void mark_folder_entries(int fd);

// ------------------------------------------------------- zip entry names

QString decode_cp437(const QByteArray& bytes);

// Whether a name stored with `flags` by an archiver on the system `host`
// (the high byte of "version made by") is UTF-8. Without the UTF-8 flag a
// name is code page 437, except that archivers on Unix store a file name's
// own bytes without setting the flag; on a system whose names are UTF-8 such
// a name is taken as UTF-8 when it is valid UTF-8.
bool stored_as_utf8(quint16 flags, quint8 host, const QByteArray& name);

// Whether an entry stored with `flags` by an archiver on the system `host`
// holds the bytes of its file's own name: flagged as UTF-8, or, on a system
// whose names are bytes (not Windows), made on Unix, whose archivers store
// a name's bytes as they stand, UTF-8 or not. Extraction writes those
// bytes; a name from any other archiver is code page 437 text.
bool stored_as_file_name(quint16 flags, quint8 host);

// A name as its central directory record holds it, whole (a NUL in it
// included, where the library's text stops), whether it is UTF-8, whether
// it is its file's own name (stored_as_file_name), and whether it carries
// the UTF-8 flag.
struct StoredName {
    QByteArray bytes;
    bool utf8 = false;
    bool file_name = false;
    bool flagged_utf8 = false;
};

// The stored names of a zip file, found by the text the library hands over
// for them, in directory order.
using StoredNames = QHash<QByteArray, QList<StoredName>>;

// The names of the zip file open at `fd`, in directory order, each with
// whether it is UTF-8, from the flags and "made by" field of its central
// directory record (which the archive library does not pass on). Empty when
// the directory cannot be read; the library reports that.
QList<StoredName> stored_names_of(int fd);

} // namespace archives::detail
