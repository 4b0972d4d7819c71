// Writing zip and tar archives.

#include "common/archives.h"

#include "common/archive_io.h"
#include "common/text_decoding.h"
#include "common/zip_directory.h"

#include <cstdlib>

namespace archives {

using namespace detail;

// ------------------------------------------------------------ ZipWriter

namespace {

// The library's zip writer starts a zlib compressor for each entry and ends
// it after, taking some 260 KB from the heap and giving it back. glibc
// gives the top of its heap back to the system whenever more than its trim
// threshold (128 KB at first) is free there, so every file cost two grows
// and two trims of the heap and the faults to touch its pages again: most
// of the time of an archive of small files. glibc raises the threshold by
// itself, to twice the block, once it frees a block that it had mapped of
// its own (mallopt(3), M_MMAP_THRESHOLD); one such block, freed at once,
// lets the compressors' memory stay in the heap from one entry to the next,
// and leaves glibc to adjust its thresholds as before.
void keep_compressor_memory_in_the_heap()
{
#if defined(__GLIBC__)
    static const bool raised = [] {
        void* volatile block = std::malloc(1024 * 1024);
        std::free(block);
        return true;
    }();
    (void)raised;
#endif
}

} // namespace

struct ZipWriter::Impl {
    Impl(const QString& path, fsops::ReplacePolicy replace)
        : out(path, replace, [](struct archive* a) {
            keep_compressor_memory_in_the_heap();
            ::archive_write_set_format_zip(a);
            // No header character set: it would turn a name that is not
            // UTF-8 into one that is (describe_zip_entry).
            ::archive_write_set_options(a, "zip:compression=deflate");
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

ZipWriter::ZipWriter(const QString& path, fsops::ReplacePolicy replace)
    : d(std::make_unique<Impl>(path, replace))
{
}

ZipWriter::~ZipWriter() = default;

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

// A name's bytes, for a header.
QByteArray stored_name(const QString& name, bool folder)
{
    return fsops::encode(folder ? name + QLatin1Char('/') : name);
}

// Whether a name is flagged as UTF-8: the library flags every name beyond
// ASCII as UTF-8 while the character type is UTF-8, so a name that is not
// UTF-8 is handed over under the "C" one, which stores it as it stands,
// unflagged (read back as its bytes on Unix).
ArchiveLocale::Names zip_names_for(const QByteArray& name)
{
    return text::is_valid_utf8(name) ? ArchiveLocale::Names::Utf8 : ArchiveLocale::Names::Bytes;
}

// A name goes into the library as the bytes it has on disk. The library's
// UTF-8 calls would compose it (NFC) on the way, and a decomposed name would
// come back out as another file's.
void set_stored_name(archive_entry* entry, const QByteArray& name)
{
    ::archive_entry_copy_pathname(entry, name.constData());
}

// A zip entry for the file or folder `disk_path` (links followed).
void describe_zip_entry(archive_entry* entry, const QByteArray& name, const struct stat& st, bool folder)
{
    refuse_before_1980(st.st_mtime);
    set_stored_name(entry, name);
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
    const QByteArray stored = stored_name(name, false);
    ArchiveLocale locale(zip_names_for(stored));
    Entry entry;
    describe_zip_entry(entry.get(), stored, source.status, false);
    out.write_entry(entry.get(), std::move(source.fd), disk_path);
    return true;
}

void write_folder_entry(ArchiveOutput& out, const struct stat& st, const QString& name)
{
    const QByteArray stored = stored_name(name, true);
    ArchiveLocale locale(zip_names_for(stored));
    Entry entry;
    describe_zip_entry(entry.get(), stored, st, true);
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

// ------------------------------------------------------------ TarWriter

struct TarWriter::Impl {
    Impl(const QString& path, bool gzip)
        : out(path, fsops::ReplacePolicy::Replace, [](struct archive* a) {
            ::archive_write_set_format_pax_restricted(a);
            // Filled up to whole records of 20 blocks, as tar readers
            // expect, before any compression.
            ::archive_write_set_bytes_per_block(a, 10240);
            ::archive_write_set_bytes_in_last_block(a, 10240);
        }, {}, gzip ? OutputStream::Gzip : OutputStream::AsWritten)
    {
    }
    ArchiveOutput out;
};

TarWriter::TarWriter(const QString& path, bool gzip)
    : d(std::make_unique<Impl>(path, gzip))
{
}

TarWriter::~TarWriter() = default;

namespace {

// A tar entry for the entry `st` describes; `link_target` for a link. Names
// are handed over as their bytes, under a UTF-8 character type: the library
// stores a name that is not UTF-8 as it stands and then marks all names of
// the member as bytes ("hdrcharset=BINARY").
void describe_tar_entry(archive_entry* entry, const QString& name, const struct stat& st, const QByteArray& link_target)
{
    const bool folder = S_ISDIR(st.st_mode);
    set_stored_name(entry, stored_name(name, folder));
    ::archive_entry_set_mode(entry, st.st_mode);
    ::archive_entry_set_uid(entry, st.st_uid);
    ::archive_entry_set_gid(entry, st.st_gid);
    ::archive_entry_set_mtime(entry, st.st_mtime, 0);
    ::archive_entry_set_size(entry, S_ISREG(st.st_mode) ? st.st_size : 0);
    if (S_ISLNK(st.st_mode))
        ::archive_entry_copy_symlink(entry, link_target.constData());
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

} // namespace archives
