#include "terminal/commands/tar_extractor.h"

#include "common/file_ops.h"
#include "common/paths.h"
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <optional>

namespace {

using archives::TarMember;
using Kind = archives::TarMember::Kind;

QString quoted(const QString& text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

[[noreturn]] void refuse(const QString& text)
{
    throw archives::ArchiveError(text);
}

QString links_outside(const QString& member_name, const QString& place)
{
    return quoted(member_name) + QStringLiteral(" would link to ") + quoted(place)
        + QStringLiteral(", which is outside the destination");
}

[[noreturn]] void refuse_outside(const TarMember& member, const QString& place)
{
    refuse(quoted(member.name) + QStringLiteral(" would be extracted to ") + quoted(place)
           + QStringLiteral(", which is outside the destination"));
}

void refuse_absolute_link(const TarMember& member, const QString& text)
{
    if (paths::is_absolute(text))
        refuse(quoted(member.name) + QStringLiteral(" is a link to an absolute path"));
}

// Group and other write and the set-ID and sticky bits are dropped; the owner can
// always read and write; no execute bits unless the owner had one.
mode_t reduced_file_mode(mode_t mode)
{
    mode &= ~mode_t(S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH);
    mode |= S_IRUSR | S_IWUSR;
    if (!(mode & S_IXUSR))
        mode &= ~mode_t(S_IXUSR | S_IXGRP | S_IXOTH);
    return mode & 07777;
}

// The member's time, given through the open file before it takes its name.
void give_member_time(int fd, const TarMember& member, const QString& path)
{
    const timespec when{time_t(member.mtime), 0};
    const timespec times[2] = {when, when};
    if (fsops::file_system().set_times_of(fd, times) != 0)
        throw fsops::Error::from_errno(errno, path);
}

// The member name `name` as a path below the destination, when it is
// plain: at least one part, none of them "." or ".."; a "/" at its start or
// end, or doubled, adds nothing. Nothing for any other name.
std::optional<QByteArray> plain_relative_path(const QByteArray& name)
{
    QByteArray relative;
    relative.reserve(name.size());
    for (qsizetype start = 0; start <= name.size();) {
        qsizetype end = name.indexOf('/', start);
        if (end < 0)
            end = name.size();
        const char* part = name.constData() + start;
        const qsizetype length = end - start;
        if (length > 0) {
            if (part[0] == '.' && (length == 1 || (length == 2 && part[1] == '.')))
                return std::nullopt;
            if (!relative.isEmpty())
                relative.append('/');
            relative.append(part, length);
        }
        start = end + 1;
    }
    if (relative.isEmpty())
        return std::nullopt;
    return relative;
}

} // namespace

TarExtractor::TarExtractor(const QString& destination)
    : m_destination(destination)
    , m_real_destination(fsops::real_path(destination))
    , m_inside_prefix(m_real_destination.endsWith(QLatin1Char('/')) ? m_real_destination
                                                                    : m_real_destination + QLatin1Char('/'))
{
}

void TarExtractor::extract(archives::TarReader& reader, const TarMember& member)
{
    if (extract_through_held_folders(reader, member))
        return;

    const QString target = checked_target(member);
    const QString link_source = checked_link_source(member, target);

    if (member.kind == Kind::Folder) {
        fsops::make_dirs(target);
        m_folders.append({target, std::nullopt, member.mtime});
        return;
    }
    fsops::make_dirs(paths::dirname(target));
    // Whatever stood at the target is no folder to be held any more.
    forget_held_folders_at(target);
    switch (member.kind) {
    case Kind::File:
        write_file(reader, member, target);
        break;
    case Kind::Symlink: {
        const QByteArray text = fsops::encode(member.link_target);
        make_link(member, target, link_source,
                  [&](const QByteArray& path) { return fsops::file_system().symlink(text, path); });
        m_links.insert(target, member.name);
        break;
    }
    case Kind::HardLink: {
        const QByteArray existing = fsops::encode(link_source);
        make_link(member, target, link_source,
                  [&](const QByteArray& path) { return fsops::file_system().hard_link(existing, path); });
        if (fsops::is_symlink(target))
            m_links.insert(target, member.name);
        break;
    }
    default:
        break;
    }
}

// A plain file or folder member, made through the folders held below the
// destination: the folders on its way were checked once, when entered
// without following a link, and the member is made in its folder through
// that folder's descriptor, never again by a path. False, with nothing
// made, when the member is of another kind, its name is not plain, or a
// symbolic link stands on its way: the checks by path decide where such a
// member goes. A link at its own place is replaced when those checks find
// that it leads inside.
bool TarExtractor::extract_through_held_folders(archives::TarReader& reader, const TarMember& member)
{
    if (member.kind != Kind::File && member.kind != Kind::Folder)
        return false;
    const std::optional<QByteArray> relative = plain_relative_path(fsops::encode(member.name));
    if (!relative)
        return false;
    if (member.kind == Kind::Folder) {
        const fsops::OpenFolder* folder = held_folders().folder(*relative);
        if (!folder)
            return false;
        m_folders.append({folder->path(), *relative, member.mtime});
        return true;
    }

    const qsizetype slash = relative->lastIndexOf('/');
    const QByteArray name = relative->mid(slash + 1);
    const fsops::OpenFolder* folder = held_folders().folder(slash < 0 ? QByteArray() : relative->left(slash));
    if (!folder)
        return false;
    const QString path = folder->path_of(name);
    // A damaged member never replaces a good file: the data is complete
    // before the file takes the member's name.
    fsops::PendingFile file(folder->fd(), path);
    reader.read_data_to(file.fd());
    give_member_time(file.fd(), member, path);
    const mode_t mode = reduced_file_mode(member.mode);
    if (!file.place_new(name, mode)) {
        struct stat st;
        if (fsops::file_system().status_at(folder->fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode))
                throw fsops::Error::from_errno(EISDIR, path);
            // A link there is replaced only when it leads inside, as the
            // checks by path find.
            if (S_ISLNK(st.st_mode))
                checked_target(member);
        } else if (errno != ENOENT) {
            throw fsops::Error::from_errno(errno, path);
        }
        file.place_replacing(name, mode);
    }
    m_written_files.insert(*relative);
    return true;
}

// The folders held open below the destination, the destination itself
// opened at the first use.
fsops::HeldFolders& TarExtractor::held_folders()
{
    if (!m_held)
        m_held.emplace(fsops::OpenFolder::open(m_real_destination));
    return *m_held;
}

// Lets go of the held folders at the real path `target` and below it, where
// an entry that is no folder has just been put.
void TarExtractor::forget_held_folders_at(const QString& target)
{
    if (m_held && target.startsWith(m_inside_prefix))
        m_held->forget(below_destination(target));
}

void TarExtractor::finish()
{
    remove_links_leading_out();
    for (auto it = m_folders.crbegin(); it != m_folders.crend(); ++it) {
        const timespec when{time_t(it->mtime), 0};
        if (!it->held) {
            fsops::set_times(it->path, when, when);
            continue;
        }
        // Through the folder itself, entered again as it was made: a folder
        // replaced by a link meanwhile is passed over, never followed.
        const fsops::OpenFolder* folder = held_folders().folder(*it->held, fsops::HeldFolders::Missing::Leave);
        const timespec times[2] = {when, when};
        if (folder && fsops::file_system().set_times_of(folder->fd(), times) != 0)
            throw fsops::Error::from_errno(errno, it->path);
    }
}

void TarExtractor::remove_links_leading_out()
{
    std::optional<archives::ArchiveError> first;
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it) {
        if (!fsops::is_symlink(it.key()))
            continue;
        const QString leads_to = fsops::real_path(it.key());
        if (inside(leads_to))
            continue;
        fsops::remove_file(it.key());
        if (!first)
            first.emplace(links_outside(it.value(), leads_to));
    }
    m_links.clear();
    if (first)
        throw *first;
}

// The place where the member's entry is made, once it has passed the tests
// of its name and kind.
QString TarExtractor::checked_target(const TarMember& member) const
{
    QString name = member.name;
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    if (paths::is_absolute(name))
        refuse(quoted(member.name) + QStringLiteral(" has an absolute path"));

    // The member's place as the system finds it: links on the way
    // followed, ".." applied after them, never the name tidied as text
    // (through a link, "l/../.." climbs from where the link leads). What
    // the place leads to and where its entry itself is made must both
    // stay inside.
    const QString joined = paths::join(m_destination, name);
    const QString real_target = fsops::real_path(joined);
    if (!inside(real_target))
        refuse_outside(member, real_target);
    const QString target = fsops::entry_path(joined);
    if (!inside(target))
        refuse_outside(member, target);

    // Only a folder member may be the destination itself ("", ".",
    // "sub/.."); anything else would be made beside it, in its parent.
    if (member.kind != Kind::Folder && target == m_real_destination)
        refuse(quoted(member.name) + QStringLiteral(" names the destination folder itself"));
    if (member.kind == Kind::Special)
        refuse(quoted(member.name) + QStringLiteral(" is a special file"));
    return target;
}

// What a link member made at `target` leads to, once it has passed the
// tests; empty for other members. A symbolic link leads where its text does
// from its own folder. A hard link names an entry from the destination and
// takes that entry itself: a symbolic link there is linked, not followed,
// and the new name then leads where that link's text does from its own
// folder.
QString TarExtractor::checked_link_source(const TarMember& member, const QString& target) const
{
    if (member.kind != Kind::Symlink && member.kind != Kind::HardLink)
        return QString();
    refuse_absolute_link(member, member.link_target);
    const QString source = member.kind == Kind::Symlink
        ? fsops::real_path(paths::join(paths::dirname(target), member.link_target))
        : fsops::entry_path(paths::join(m_destination, member.link_target));
    if (!inside(source))
        refuse(links_outside(member.name, source));
    if (member.kind == Kind::HardLink && fsops::is_symlink(source))
        refuse_link_leading_out(member, target, fsops::read_link(source));
    return source;
}

// Refuses a symbolic link with `text` at `link_place` that would lead out.
void TarExtractor::refuse_link_leading_out(const TarMember& member, const QString& link_place,
                                           const QString& text) const
{
    refuse_absolute_link(member, text);
    const QString leads_to = fsops::real_path(paths::join(paths::dirname(link_place), text));
    if (!inside(leads_to))
        refuse(links_outside(member.name, leads_to));
}

// The real path `real`, inside the destination, as a path below it.
QByteArray TarExtractor::below_destination(const QString& real) const
{
    return real.startsWith(m_inside_prefix) ? fsops::encode(real.mid(m_inside_prefix.size())) : QByteArray();
}

bool TarExtractor::inside(const QString& real) const
{
    return real == m_real_destination || real.startsWith(m_inside_prefix);
}

// A damaged member never replaces a good file: the data is complete
// before the file takes the member's name.
void TarExtractor::write_file(archives::TarReader& reader, const TarMember& member, const QString& target)
{
    fsops::write_replacing(target, reduced_file_mode(member.mode), [&](int fd) {
        reader.read_data_to(fd);
        give_member_time(fd, member, target);
    });
    m_written_files.insert(below_destination(target));
}

// A link member, made under a temporary name and renamed over what stood at
// `target` only once it exists, so that a link that cannot be made never
// costs the entry there. When the system refuses the link, the entry it
// leads to is copied if this extraction made it; else nothing is done.
void TarExtractor::make_link(const TarMember& member, const QString& target, const QString& source,
                             const MakeEntry& make)
{
    if (!fsops::make_replacing(target, make))
        copy_made_entry(member, source, target);
}

// A copy at `target` of the entry this extraction made at `source`: a
// symbolic link as a new one with the same text; a file written whole under
// a temporary name first, its holes kept, so that a copy cut short leaves
// nothing under the member's name.
void TarExtractor::copy_made_entry(const TarMember& member, const QString& source, const QString& target)
{
    if (m_links.contains(source) && fsops::is_symlink(source)) {
        const QByteArray text = fsops::encode(fsops::read_link(source));
        if (!fsops::make_replacing(target, [&](const QByteArray& path) { return fsops::file_system().symlink(text, path); }))
            throw fsops::Error::from_errno(errno, target);
        return;
    }
    if (!m_written_files.contains(below_destination(source)))
        return;
    // Not followed: a link put there since is no file this extraction made.
    platform::UniqueFd in(fsops::file_system().open_file(fsops::encode(source), O_RDONLY | O_NOFOLLOW, 0));
    struct stat st {};
    if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    fsops::write_replacing(target, st.st_mode & 07777, [&](int fd) {
        if (fsops::file_system().copy_data(in.get(), fd) != 0)
            throw fsops::Error::from_errno(errno, source, target);
        give_member_time(fd, member, target);
    });
}
