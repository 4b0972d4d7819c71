// Reading zip archives and extracting them.

#include "common/archives.h"

#include "common/archive_io.h"
#include "common/held_folders.h"
#include "common/text_decoding.h"
#include "common/zip_directory.h"

namespace archives {

using namespace detail;

// ------------------------------------------------------------ ZipReader

namespace {

// The text the library hands over for a stored name: up to a NUL, and a name
// flagged as UTF-8 recomposed (NFC), as the library's UTF-8 reading does.
QByteArray library_text_of(const StoredName& stored)
{
    const qsizetype nul = stored.bytes.indexOf('\0');
    const QByteArray text = nul < 0 ? stored.bytes : stored.bytes.left(nul);
    if (!stored.flagged_utf8 || std::all_of(text.begin(), text.end(), [](char c) { return quint8(c) < 0x80; }))
        return text;
    Entry entry;
    ::archive_entry_set_pathname_utf8(entry.get(), text.constData());
    const char* recomposed = ::archive_entry_pathname(entry.get());
    return recomposed ? QByteArray(recomposed) : text;
}

StoredNames by_library_text(const QList<StoredName>& names)
{
    Utf8Locale locale;
    StoredNames found;
    for (const StoredName& stored : names)
        found[library_text_of(stored)].append(stored);
    return found;
}

} // namespace

struct ZipReader::Impl {
    explicit Impl(const QString& path)
        : in(path, [](struct archive* a, int) {
            // The seekable reader follows the central directory, as unzip
            // does. With no character set given the library hands names
            // without the UTF-8 flag over as the stored bytes, which are
            // decoded here (zip_entry_name); flagged ones it recomposes, so
            // their stored bytes are taken from the directory too.
            ::archive_read_support_format_zip_seekable(a);
        })
    {
        if (in.is_open())
            stored_names = by_library_text(stored_names_of(in.fd()));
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

// The name of a zip entry as its archiver meant it, as shown and as its
// file is named: whole, and the stored bytes themselves where they are the
// file's own name (shown as file names are, U+FFFD for a byte that is not
// UTF-8); otherwise UTF-8 or code page 437 as its central directory record
// says. A name the directory does not hold (the library took it from a
// Unicode path field) is UTF-8 when it is valid UTF-8.
struct EntryName {
    QString shown;
    QString file;
};

EntryName zip_entry_name(archive_entry* entry, StoredNames& stored_names)
{
    const char* raw = ::archive_entry_pathname(entry);
    if (!raw) {
        const QString name = entry_name(entry);
        return {name, name};
    }
    QByteArray bytes(raw);
    bool utf8 = false;
    bool file_name = false;
    const auto found = stored_names.find(bytes);
    if (found != stored_names.end() && !found->isEmpty()) {
        const StoredName stored = found->takeFirst();
        bytes = stored.bytes;
        utf8 = stored.utf8;
        file_name = stored.file_name;
    } else {
        utf8 = text::is_valid_utf8(bytes);
        file_name = utf8;
    }
    if (file_name) {
        // Shown as every file name is: a byte that is not UTF-8 as U+FFFD.
        const QString name = fsops::decode(bytes);
        return {fsops::shown(name), name};
    }
    const QString shown = utf8 ? QString::fromUtf8(bytes) : decode_cp437(bytes);
    return {shown, shown};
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
    const EntryName name = zip_entry_name(entry, d->stored_names);
    info.name = name.shown;
    info.name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    info.file_name = name.file;
    info.file_name.replace(QLatin1Char('\\'), QLatin1Char('/'));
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

// Whether a symbolic link stands at `relative` below the destination.
bool is_link_at(fsops::HeldFolders& held, const QByteArray& relative)
{
    const qsizetype slash = relative.lastIndexOf('/');
    const fsops::OpenFolder* folder
        = held.folder(slash < 0 ? QByteArray() : relative.left(slash), fsops::HeldFolders::Missing::Leave);
    struct stat st;
    return folder && fsops::file_system().status_at(folder->fd(), relative.mid(slash + 1), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(st.st_mode);
}

// The folder `relative` below the destination, each missing folder on its
// way made. A symbolic link on the way is never followed: nothing is
// written through a link. Anything else that is no folder is an error too.
const fsops::OpenFolder& folder_inside(fsops::HeldFolders& held, const QString& entry, const QByteArray& relative)
{
    QByteArray in_the_way;
    if (const fsops::OpenFolder* folder = held.folder(relative, fsops::HeldFolders::Missing::Make, &in_the_way))
        return *folder;
    const QString path = held.top().path_of(in_the_way);
    if (is_link_at(held, in_the_way))
        throw ArchiveError(QStringLiteral("refusing to write '") + entry + QStringLiteral("' through the symbolic link '")
                           + path + QLatin1Char('\''));
    throw fsops::Error::from_errno(ENOTDIR, path);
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
    const mode_t file_mode = 0666 & ~fsops::current_umask();
    std::optional<fsops::HeldFolders> held;
    ZipEntryInfo info;
    while (reader.next(info)) {
        if (before_entry)
            before_entry(info.name);
        if (!held)
            held.emplace(fsops::OpenFolder::open(target));
        const QByteArray relative = fsops::encode(sanitized_member_path(info.file_name));
        if (info.is_dir) {
            folder_inside(*held, info.name, relative);
            continue;
        }
        if (relative.isEmpty())
            throw ArchiveError(QStringLiteral("entry '") + info.name + QStringLiteral("' has no usable file name"));
        // A damaged entry never replaces a good file: the file is complete,
        // its CRC-32 checked, before it takes its name.
        const qsizetype slash = relative.lastIndexOf('/');
        const fsops::OpenFolder& folder = folder_inside(*held, info.name, slash < 0 ? QByteArray() : relative.left(slash));
        fsops::write_whole_file(folder, relative.mid(slash + 1), file_mode, [&](int fd) { reader.read_data_to(fd); });
    }
}

} // namespace archives
