/*
 * Writes zip and tar archives and single compressed streams through libarchive, and lists the
 * names in an archive through the program's own readers. write_zip and write_tar choose format,
 * options and filter on a new handle and pass it to write_members, which opens the file, writes
 * the members and frees the handle. That order matters, because libarchive wants the setup done
 * before the handle is opened. compressed() goes the same way in memory with a single entry.
 */
#include "archive_builder.h"

#include "common/archives.h"

#include <archive.h>
#include <archive_entry.h>

#include <QtGlobal>

#include <sys/stat.h>

namespace archive_builder {

namespace {

// Takes over `a`: it is freed here, so callers must not use it afterwards. Names and link targets
// go in unchecked and in the given order, duplicates included.
void write_members(struct archive* a, const QString& path, const QList<Member>& members)
{
    if (archive_write_open_filename(a, path.toUtf8().constData()) != ARCHIVE_OK)
        qFatal("archive_builder: cannot open %s", qPrintable(path));
    for (const Member& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, member.name.toUtf8().constData());
        archive_entry_set_perm(entry, member.mode);
        archive_entry_set_mtime(entry, member.mtime, 0);
        switch (member.kind) {
        case Member::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size belongs to the header, so it must be set before archive_write_header;
            // libarchive accepts no more data than it announces.
            archive_entry_set_size(entry, member.data.size());
            break;
        case Member::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Member::Kind::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink_utf8(entry, member.link_target.toUtf8().constData());
            break;
        case Member::Kind::HardLink:
            // A hard link is a regular-file entry with a target and no contents. The target need
            // not name a member that exists.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink_utf8(entry, member.link_target.toUtf8().constData());
            break;
        case Member::Kind::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        // libarchive's codes fall with severity, ARCHIVE_WARN being -20 and ARCHIVE_FAILED -25. A
        // warning therefore passes and anything worse ends the program.
        if (archive_write_header(a, entry) < ARCHIVE_WARN)
            qFatal("archive_builder: %s", archive_error_string(a));
        if (member.kind == Member::Kind::File && !member.data.isEmpty())
            archive_write_data(a, member.data.constData(), size_t(member.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

} // namespace

void write_zip(const QString& path, const QList<Member>& members, bool stored)
{
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // The names are handed over as UTF-8, and hdrcharset has them stored that way whatever the
    // locale is.
    archive_write_set_options(a, stored ? "zip:compression=store,zip:hdrcharset=UTF-8" : "zip:hdrcharset=UTF-8");
    archive_write_set_bytes_in_last_block(a, 1);
    write_members(a, path, members);
}

namespace {

void add_filter(struct archive* a, Compression compression)
{
    switch (compression) {
    case Compression::None:
        break;
    case Compression::Gzip:
        archive_write_add_filter_gzip(a);
        break;
    case Compression::Bzip2:
        archive_write_add_filter_bzip2(a);
        break;
    case Compression::Xz:
        archive_write_add_filter_xz(a);
        break;
    case Compression::Zstd:
        archive_write_add_filter_zstd(a);
        break;
    case Compression::Lz4:
        archive_write_add_filter_lz4(a);
        break;
    case Compression::Lzip:
        archive_write_add_filter_lzip(a);
        break;
    case Compression::Compress:
        archive_write_add_filter_compress(a);
        break;
    }
}

} // namespace

void write_tar(const QString& path, const QList<Member>& members, Compression compression)
{
    struct archive* a = archive_write_new();
    // Writes ustar headers and adds pax ones only for members that need them, such as very long
    // names.
    archive_write_set_format_pax_restricted(a);
    add_filter(a, compression);
    write_members(a, path, members);
}

QByteArray compressed(const QByteArray& data, Compression compression)
{
    // Room for data that does not compress and grows a little.
    QByteArray out(data.size() * 2 + 4096, Qt::Uninitialized);
    // libarchive keeps this count up to date through the pointer given at opening, so it must
    // outlive the handle.
    size_t used = 0;
    struct archive* a = archive_write_new();
    // The raw format adds no header of its own and takes one regular file, so the output is just
    // the filter's stream.
    archive_write_set_format_raw(a);
    add_filter(a, compression);
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open_memory(a, out.data(), size_t(out.size()), &used) != ARCHIVE_OK)
        qFatal("archive_builder: %s", archive_error_string(a));
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, data.size());
    if (archive_write_header(a, entry) < ARCHIVE_WARN
        || archive_write_data(a, data.constData(), size_t(data.size())) != data.size())
        qFatal("archive_builder: %s", archive_error_string(a));
    archive_entry_free(entry);
    // Filters may hold output back until the close, so `used` is final only after it, and a buffer
    // that is too small may show up only here.
    if (archive_write_close(a) != ARCHIVE_OK)
        qFatal("archive_builder: %s", archive_error_string(a));
    archive_write_free(a);
    out.truncate(qsizetype(used));
    return out;
}

namespace {

// Works for both readers because each is built from a path and has a next() that fills the entry
// and returns false to end the loop.
template <class Reader, class Entry>
QStringList names_in(const QString& path)
{
    Reader reader(path);
    Entry entry;
    QStringList names;
    while (reader.next(entry))
        names.append(entry.name);
    return names;
}

} // namespace

QStringList zip_member_names(const QString& path)
{
    return names_in<archives::ZipReader, archives::ZipEntryInfo>(path);
}

QStringList tar_member_names(const QString& path)
{
    return names_in<archives::TarReader, archives::TarMember>(path);
}

} // namespace archive_builder
