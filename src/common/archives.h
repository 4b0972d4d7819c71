#pragma once

#include "common/file_ops.h"

#include <QDateTime>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>

namespace fsops {
class OpenFolder;
}

// zip and tar archives through libarchive, shared by the archive commands and
// the file views' Compress and Extract. Names go in and out in the text form
// of file names (fsops::decode): a name that is not UTF-8 keeps its bytes
// on its way from the disk into an archive and back out.
namespace archives {

// A failure while reading or writing an archive; `text()` is the message.
class ArchiveError : public TextError {
public:
    using TextError::TextError;
    const QString& text() const { return message(); }
};

// The file is not a zip archive, or it is damaged: no end record or central
// directory, a bad entry header, data that fails to decompress or whose
// CRC-32 does not match.
class InvalidZipError : public ArchiveError {
public:
    using ArchiveError::ArchiveError;
};

// ------------------------------------------------------------------ zip

// Writes a new zip archive under a temporary name beside `path`; close()
// renames it over whatever file stands at `path` (a link there is replaced,
// not written through), or with NeverReplace fails when something does. The
// null device at `path` takes the archive as it stands; another pipe,
// socket or device there is refused, never replaced. Files
// are compressed with Deflate; names are stored with "/" as the bytes the
// file system holds (never recomposed), flagged as UTF-8 only when they are
// UTF-8 and not plain ASCII. Modification times before 1980, which the zip
// date field cannot hold, are refused.
class ZipWriter {
public:
    explicit ZipWriter(const QString& path, fsops::ReplacePolicy replace = fsops::ReplacePolicy::Replace);
    ~ZipWriter(); // an archive not closed is abandoned: what stood at `path` stays
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // The file at `disk_path` (links followed) as the entry `name`, its mode,
    // time and data read from the file once opened. False when it is the
    // archive itself, which is never stored.
    bool add_file(const QString& disk_path, const QString& name);
    // The same for the entry `entry` of the open folder `folder` (a link
    // there followed, as zip's walk does for files).
    bool add_file(const fsops::OpenFolder& folder, const QByteArray& entry, const QString& name);
    // A stored folder entry `name` + "/" with the mode and time of
    // `disk_path`, or of the entry `entry` of the open `folder` (links
    // followed).
    void add_folder(const QString& disk_path, const QString& name);
    void add_folder(const fsops::OpenFolder& folder, const QByteArray& entry, const QString& name);
    // Writes the central directory and puts the archive in place.
    void close();

    // True when `st` is the archive file being written, or the entry it
    // will replace.
    bool is_archive(const struct stat& st) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

struct ZipEntryInfo {
    // As shown, whole (a NUL too), "\" read as "/"; folders end in "/". A
    // file's own name stored as its bytes shows a byte that is not UTF-8 as
    // U+FFFD, as every file name is shown.
    QString name;
    // The same as extraction names its file: where the archiver stored the
    // bytes of a file's own name (a UTF-8 flag, or an archiver on Unix),
    // those bytes (fsops::decode), even when they are not UTF-8.
    QString file_name;
    qint64 size = 0;     // uncompressed: what extraction writes
    QDateTime modified;  // local time
    bool is_dir = false;
};

// Reads a zip archive entry by entry in the order of its central directory.
// Names without the UTF-8 flag are shown decoded as code page 437, except on
// a system whose names are bytes (not Windows) a name in an entry made on
// Unix, whose archivers store a file name's own bytes: it is shown as file
// names are, and extraction writes the file under those bytes.
class ZipReader {
public:
    explicit ZipReader(const QString& path); // throws InvalidZipError, ArchiveError
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // The next entry; false after the last. Throws InvalidZipError.
    bool next(ZipEntryInfo& info);
    // Writes the current entry's data to `fd`. Throws InvalidZipError for
    // damaged data (a CRC-32 mismatch included) and ArchiveError for what
    // cannot be read for other reasons (encryption, unsupported method).
    void read_data_to(int fd);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The relative path below an extraction folder that a stored entry name
// gives: "/" and "\" separate parts, a drive or network-share prefix is
// dropped, empty, "." and ".." parts are dropped, and a NUL becomes "_". On
// Windows the characters : < > | " ? * become "_" too, and trailing dots and
// blanks are removed from each part (parts left empty are dropped). Empty
// when nothing is left.
QString sanitized_member_path(const QString& name);

// Extracts every entry of the zip archive `archive_path` into the existing
// folder `target`, calling `before_entry(name)` before each. Nothing is ever
// written outside `target`: names are sanitised, no symbolic link is made
// from an entry, and every entry is made through the folders held open
// below `target`, each entered from the one above without following a
// link, so a link on the way is an error naming the entry, at any depth.
// A file is written with no name (or a temporary one in its folder) and
// takes its name, replacing an existing file, only when its data is
// complete and its CRC-32 matches, so a damaged entry never replaces a good
// file. Folder entries create their folders. Throws InvalidZipError,
// ArchiveError or fsops::Error.
void extract_zip(const QString& archive_path, const QString& target,
                 const std::function<void(const QString& name)>& before_entry = {});
// The same from an archive already opened.
void extract_zip(ZipReader& reader, const QString& target,
                 const std::function<void(const QString& name)>& before_entry = {});

// ------------------------------------------------------------------ tar

// Writes a POSIX (pax) tar archive, filled up to whole records of 10,240
// bytes, plain or then compressed as one gzip stream. Like ZipWriter it is
// written under a temporary name and close() renames it over whatever file
// stands at `path`, the null device and other special files taken as
// ZipWriter takes them. Names and link targets are stored as their bytes,
// never recomposed; for one that is not UTF-8 the pax header says that its
// names are binary.
class TarWriter {
public:
    TarWriter(const QString& path, bool gzip);
    ~TarWriter(); // an archive not closed is abandoned: what stood at `path` stays
    TarWriter(const TarWriter&) = delete;
    TarWriter& operator=(const TarWriter&) = delete;

    // One entry, not followed if it is a link: a file with its contents, a
    // folder (stored as `name` + "/", its contents left to the caller), a
    // symbolic link as a link. A file's member describes the file opened.
    // False when it is the archive itself or a socket, which are not stored.
    bool add(const QString& disk_path, const QString& name);
    // The same for the entry `entry` of the open folder `folder`.
    bool add(const fsops::OpenFolder& folder, const QByteArray& entry, const QString& name);
    // The open `folder` itself as the member `name` + "/".
    void add_folder(const fsops::OpenFolder& folder, const QString& name);
    // Writes the end of the archive and puts it in place.
    void close();
    // True when `st` is the archive file being written, or the entry it
    // will replace.
    bool is_archive(const struct stat& st) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

struct TarMember {
    enum class Kind { File, Folder, Symlink, HardLink, Special };
    QString name;         // as stored, its bytes kept (fsops::decode)
    Kind kind = Kind::File;
    QString link_target;  // for links, the same way
    mode_t mode = 0;      // permission bits
    qint64 mtime = 0;
    qint64 size = 0;
};

// Reads a tar archive, uncompressed or in one layer of gzip, bzip2, xz (or
// zstd, lz4, lzip, compress) compression, found from the content (zstd and
// lz4 behind skippable frames, lz4's legacy frame too). A compressed stream
// inside that layer is not looked into: it is not a tar archive.
class TarReader {
public:
    explicit TarReader(const QString& path); // throws ArchiveError
    ~TarReader();
    TarReader(const TarReader&) = delete;
    TarReader& operator=(const TarReader&) = delete;

    // Throws ArchiveError, also for a header that gives a negative size (a
    // GNU volume header's included).
    bool next(TarMember& member);
    // The current member's data, written at its offsets in the file open at
    // `fd`: the holes of a sparse member are left as holes. Throws
    // ArchiveError, also for a sparse member whose stored data falls short
    // of its map.
    void read_data_to(int fd);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Reads the compressed layer of the tar archive at `path` to its end and
// checks it: every gzip member's CRC-32 and length (through zlib, since the
// archive library skips them), and bzip2's and xz's own checks. A stream
// that ends before the end its checks need is damaged too ("the compressed
// stream is cut short"). An uncompressed archive has nothing to check.
// Throws ArchiveError.
void check_tar_compression(const QString& path);

} // namespace archives
