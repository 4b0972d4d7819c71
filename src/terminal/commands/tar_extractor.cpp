#include "terminal/commands/tar_extractor.h"

#include "common/file_ops.h"
#include "common/named_file.h"
#include "common/paths.h"
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <deque>

namespace {

using archives::TarMember;
using Kind = archives::TarMember::Kind;

// As the system does, a chain of links is followed this far and no further.
constexpr int MOST_LINKS_FOLLOWED = 40;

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

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

// The folder and the last name of a path below the destination.
QPair<QByteArray, QByteArray> split_last(const QByteArray& relative)
{
    const qsizetype slash = relative.lastIndexOf('/');
    return {slash < 0 ? QByteArray() : relative.left(slash), relative.mid(slash + 1)};
}

std::optional<struct stat> link_status_in(const fsops::OpenFolder& folder, const QByteArray& name)
{
    struct stat st;
    if (fsops::file_system().status_at(folder.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st;
}

} // namespace

QByteArray TarExtractor::Place::relative() const
{
    return joined(folder, name);
}

TarExtractor::TarExtractor(const QString& destination)
    : m_real_destination(fsops::real_path(destination))
    , m_inside_prefix(m_real_destination.endsWith(QLatin1Char('/')) ? m_real_destination
                                                                    : m_real_destination + QLatin1Char('/'))
{
}

void TarExtractor::extract(archives::TarReader& reader, const TarMember& member)
{
    const Place place = checked_place(member);
    switch (member.kind) {
    case Kind::Folder:
        extract_folder(member, place);
        break;
    case Kind::File:
        write_file(reader, member, place);
        break;
    case Kind::Symlink:
        make_symbolic_link(member, place);
        break;
    case Kind::HardLink:
        make_hard_link(member, place);
        break;
    default:
        break;
    }
}

// The member's place below the destination once its name and kind have
// passed the tests: leading "/" dropped, "." parts dropped, and no ".."
// part (one that leads out, or to the destination itself, is refused as
// such; the rest for the ".." alone).
TarExtractor::Place TarExtractor::checked_place(const TarMember& member) const
{
    QString name = member.name;
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    if (paths::is_absolute(name))
        refuse(quoted(member.name) + QStringLiteral(" has an absolute path"));

    const QByteArray bytes = fsops::encode(name);
    QByteArray relative;
    relative.reserve(bytes.size());
    bool climbs = false;
    for (qsizetype start = 0; start <= bytes.size();) {
        qsizetype end = bytes.indexOf('/', start);
        if (end < 0)
            end = bytes.size();
        const char* part = bytes.constData() + start;
        const qsizetype length = end - start;
        start = end + 1;
        if (length == 0 || (length == 1 && part[0] == '.'))
            continue;
        if (length == 2 && part[0] == '.' && part[1] == '.') {
            climbs = true;
            continue;
        }
        if (!relative.isEmpty())
            relative.append('/');
        relative.append(part, length);
    }
    const bool folder = member.kind == Kind::Folder;
    if (climbs) {
        // Where the name leads as text says why it is refused.
        const QString leads_to = paths::normalize(paths::join(m_real_destination, name));
        if (!inside(leads_to))
            refuse_outside(member, leads_to);
        if (!folder && leads_to == m_real_destination)
            refuse(quoted(member.name) + QStringLiteral(" names the destination folder itself"));
        refuse(quoted(member.name) + QStringLiteral(" has '..' in its name"));
    }
    // Only a folder member may be the destination itself ("", "."); anything
    // else would be made beside it, in its parent.
    if (!folder && relative.isEmpty())
        refuse(quoted(member.name) + QStringLiteral(" names the destination folder itself"));
    if (member.kind == Kind::Special)
        refuse(quoted(member.name) + QStringLiteral(" is a special file"));
    const auto [folder_part, name_part] = split_last(relative);
    return Place{folder_part, name_part};
}

// The folder that holds the member's place, made with the folders on its
// way where they are missing; throws naming the member when a link or
// something that is no folder stands on the way.
const fsops::OpenFolder& TarExtractor::folder_on_the_way(const TarMember& member, const Place& place)
{
    QByteArray in_the_way;
    const fsops::OpenFolder* folder
        = held_folders().folder(place.folder, fsops::HeldFolders::Missing::Make, &in_the_way);
    if (!folder)
        refuse_blocked_way(member, place.relative(), in_the_way);
    return *folder;
}

// The member at `relative` cannot be made: at `in_the_way`, on its way or
// at its own place, stands something that is no folder. A symbolic link is
// never followed; where it leads only says why the member is refused.
void TarExtractor::refuse_blocked_way(const TarMember& member, const QByteArray& relative, const QByteArray& in_the_way)
{
    const auto [folder_part, name] = split_last(in_the_way);
    const QString path = shown_path(in_the_way);
    const fsops::OpenFolder* folder = held_folders().folder(folder_part, fsops::HeldFolders::Missing::Leave);
    const std::optional<struct stat> st = folder ? link_status_in(*folder, name) : std::nullopt;
    if (!st)
        throw fsops::Error::from_errno(ENOENT, path); // gone meanwhile
    if (S_ISLNK(st->st_mode)) {
        QString outside;
        if (!followed_inside(folder_part, name, &outside))
            refuse_outside(member, outside + fsops::decode(relative.mid(in_the_way.size())));
        refuse(quoted(member.name) + QStringLiteral(" would be extracted through the symbolic link ") + quoted(path));
    }
    throw fsops::Error::from_errno(ENOTDIR, path);
}

// A folder member: its folder made, or entered when it stands there. A file
// in its place is replaced by it, as files are by files; a pipe or a device
// stays, and is in the way.
void TarExtractor::extract_folder(const TarMember& member, const Place& place)
{
    const QByteArray relative = place.relative();
    QByteArray in_the_way;
    const fsops::OpenFolder* made = held_folders().folder(relative, fsops::HeldFolders::Missing::Make, &in_the_way);
    if (!made && in_the_way == relative) {
        const fsops::OpenFolder& parent = folder_on_the_way(member, place);
        const std::optional<struct stat> st = link_status_in(parent, place.name);
        if (st && S_ISREG(st->st_mode)) {
            parent.remove_file(place.name);
            made = held_folders().folder(relative, fsops::HeldFolders::Missing::Make, &in_the_way);
        }
    }
    if (!made)
        refuse_blocked_way(member, relative, in_the_way);
    m_folders.append({relative, member.mtime});
}

// A damaged member never replaces a good file: the data is complete
// before the file takes the member's name. A link in its place is
// replaced, never written through, and only when it leads inside.
void TarExtractor::write_file(archives::TarReader& reader, const TarMember& member, const Place& place)
{
    const fsops::OpenFolder& folder = folder_on_the_way(member, place);
    const QString path = folder.path_of(place.name);
    fsops::write_whole_file(
        folder, place.name, reduced_file_mode(member.mode),
        [&](int fd) {
            reader.read_data_to(fd);
            give_member_time(fd, member, path);
        },
        [&](const struct stat& replaced) {
            if (S_ISDIR(replaced.st_mode))
                throw fsops::Error::from_errno(EISDIR, path);
            QString outside;
            if (S_ISLNK(replaced.st_mode) && !followed_inside(place.folder, place.name, &outside))
                refuse_outside(member, outside);
        });
    m_written_files.insert(place.relative());
}

void TarExtractor::make_symbolic_link(const TarMember& member, const Place& place)
{
    refuse_absolute_link(member, member.link_target);
    const QByteArray text = fsops::encode(member.link_target);
    // It leads where its text does from its own folder.
    QString outside;
    const std::optional<QByteArray> source = followed_inside(place.folder, text, &outside);
    if (!source)
        refuse(links_outside(member.name, outside));
    const fsops::OpenFolder& folder = folder_on_the_way(member, place);
    if (!make_link(folder, place, [&](const QByteArray& temp_name) {
            return fsops::file_system().symlink_at(text, folder.fd(), temp_name);
        }))
        copy_made_entry(member, *source, place);
    m_links.insert(place.relative(), member.name);
}

void TarExtractor::make_hard_link(const TarMember& member, const Place& place)
{
    const QByteArray source = checked_hard_link_source(member, place);
    const fsops::OpenFolder& folder = folder_on_the_way(member, place);
    const auto [source_folder, source_name] = split_last(source);
    const fsops::OpenFolder* from
        = source.isEmpty() ? nullptr : looked_through().folder(source_folder, fsops::HeldFolders::Missing::Leave);
    const bool made = from && make_link(folder, place, [&](const QByteArray& temp_name) {
        return fsops::file_system().hard_link_at(from->fd(), source_name, folder.fd(), temp_name);
    });
    if (!made) {
        copy_made_entry(member, source, place);
        return;
    }
    const std::optional<struct stat> st = link_status_in(folder, place.name);
    if (st && S_ISLNK(st->st_mode))
        m_links.insert(place.relative(), member.name);
}

// A link member, made under a temporary name in its folder and renamed over
// what stands at its place only once it exists, so that a link that cannot
// be made never costs the entry there. False when it cannot be made.
bool TarExtractor::make_link(const fsops::OpenFolder& folder, const Place& place, const MakeEntry& make)
{
    // A pipe or a device there is no file to replace: it stays.
    if (const std::optional<struct stat> st = link_status_in(folder, place.name); st && fsops::is_special_file(*st))
        throw fsops::Error(EINVAL, fsops::not_a_regular_file(), folder.path_of(place.name));
    return fsops::make_replacing_in(folder.fd(), place.name, folder.path_of(place.name), make);
}

// What a hard link member names from the destination, once it has passed
// the tests: the entry itself, with the folders on its way followed as the
// system follows them. A symbolic link there is linked, not followed, and
// the new name then leads where that link's text does from its own folder.
QByteArray TarExtractor::checked_hard_link_source(const TarMember& member, const Place& place)
{
    refuse_absolute_link(member, member.link_target);
    QByteArray target = fsops::encode(member.link_target);
    while (target.size() > 1 && target.endsWith('/'))
        target.chop(1);
    const auto [folder_text, last] = split_last(target);
    QString outside;
    std::optional<QByteArray> source;
    if (last.isEmpty() || last == "." || last == "..") {
        source = followed_inside(QByteArray(), target, &outside);
    } else if (const std::optional<QByteArray> folder = followed_inside(QByteArray(), folder_text, &outside)) {
        source = joined(*folder, last);
    } else {
        outside = paths::join(outside, fsops::decode(last));
    }
    if (!source)
        refuse(links_outside(member.name, outside));
    if (const std::optional<QByteArray> text = symbolic_link_text(*source)) {
        refuse_absolute_link(member, fsops::decode(*text));
        if (!followed_inside(place.folder, *text, &outside))
            refuse(links_outside(member.name, outside));
    }
    return *source;
}

// A copy at the member's place of the entry this extraction made at
// `source`, for want of a link: a symbolic link as a new one with the same
// text; a file written whole before it takes the name, its holes kept.
// Anything else, or an entry not made here, is passed over.
void TarExtractor::copy_made_entry(const TarMember& member, const QByteArray& source, const Place& place)
{
    if (m_links.contains(source)) {
        if (const std::optional<QByteArray> text = symbolic_link_text(source)) {
            const fsops::OpenFolder& folder = folder_on_the_way(member, place);
            if (!make_link(folder, place, [&](const QByteArray& temp_name) {
                    return fsops::file_system().symlink_at(*text, folder.fd(), temp_name);
                }))
                throw fsops::Error::from_errno(errno, folder.path_of(place.name));
            return;
        }
    }
    if (!m_written_files.contains(source))
        return;
    const auto [source_folder, source_name] = split_last(source);
    const fsops::OpenFolder* from = looked_through().folder(source_folder, fsops::HeldFolders::Missing::Leave);
    if (!from)
        return;
    // Not followed: a link put there since is no file this extraction made.
    platform::UniqueFd in(fsops::file_system().open_at(from->fd(), source_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0));
    struct stat st {};
    if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const QString source_path = from->path_of(source_name);
    const fsops::OpenFolder& folder = folder_on_the_way(member, place);
    const QString path = folder.path_of(place.name);
    fsops::write_whole_file(folder, place.name, st.st_mode & 07777, [&](int fd) {
        if (fsops::file_system().copy_data(in.get(), fd) != 0)
            throw fsops::Error::from_errno(errno, source_path, path);
        give_member_time(fd, member, path);
    });
}

// Where the link text `text`, read in the folder `from` below the
// destination, leads: a path below the destination, found as the system
// finds it, through the folders that stand there and the links inside
// (a missing part and what follows it taken as text). Nothing when it leads
// out, `*outside` then set to the real path it leads to. Nothing is made.
std::optional<QByteArray> TarExtractor::followed_inside(QByteArray from, const QByteArray& text, QString* outside)
{
    if (text.startsWith('/'))
        return resolved_by_path(fsops::decode(text), {}, outside);
    std::deque<QByteArray> pending;
    for (const QByteArray& part : text.split('/'))
        pending.push_back(part);
    int links = 0;
    while (!pending.empty()) {
        const QByteArray part = pending.front();
        pending.pop_front();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (from.isEmpty())
                return resolved_by_path(paths::join(m_real_destination, QStringLiteral("..")),
                                        QList<QByteArray>(pending.cbegin(), pending.cend()), outside);
            from.truncate(std::max<qsizetype>(0, from.lastIndexOf('/')));
            continue;
        }
        const QByteArray here = joined(from, part);
        if (links < MOST_LINKS_FOLLOWED) {
            if (const std::optional<QByteArray> target = symbolic_link_text(here)) {
                ++links;
                if (target->startsWith('/'))
                    return resolved_by_path(fsops::decode(*target), QList<QByteArray>(pending.cbegin(), pending.cend()),
                                            outside);
                const QList<QByteArray> parts = target->split('/');
                pending.insert(pending.begin(), parts.cbegin(), parts.cend());
                continue;
            }
        }
        from = here;
    }
    return from;
}

// The rest of a way that has left the destination's folders (climbed
// above it, or by a link's absolute text), resolved by its path: it may
// come back inside.
std::optional<QByteArray> TarExtractor::resolved_by_path(const QString& start, const QList<QByteArray>& rest,
                                                         QString* outside) const
{
    QString path = start;
    for (const QByteArray& part : rest)
        path = paths::join(path, fsops::decode(part));
    const QString real = fsops::real_path(path);
    if (real == m_real_destination)
        return QByteArray();
    if (real.startsWith(m_inside_prefix))
        return fsops::encode(real.mid(m_inside_prefix.size()));
    *outside = real;
    return std::nullopt;
}

// The text of the symbolic link at `relative` below the destination, or
// nothing when no link stands there.
std::optional<QByteArray> TarExtractor::symbolic_link_text(const QByteArray& relative)
{
    const auto [folder_part, name] = split_last(relative);
    if (name.isEmpty())
        return std::nullopt;
    const fsops::OpenFolder* folder = looked_through().folder(folder_part, fsops::HeldFolders::Missing::Leave);
    const std::optional<struct stat> st = folder ? link_status_in(*folder, name) : std::nullopt;
    if (!st || !S_ISLNK(st->st_mode))
        return std::nullopt;
    try {
        return folder->read_link(name);
    } catch (const fsops::Error&) {
        return std::nullopt; // gone meanwhile
    }
}

void TarExtractor::finish()
{
    remove_links_leading_out();
    for (auto it = m_folders.crbegin(); it != m_folders.crend(); ++it) {
        // Through the folder itself, entered again as it was made: a folder
        // replaced by a link meanwhile is passed over, never followed.
        const fsops::OpenFolder* folder = held_folders().folder(it->first, fsops::HeldFolders::Missing::Leave);
        const timespec when{time_t(it->second), 0};
        const timespec times[2] = {when, when};
        if (folder && fsops::file_system().set_times_of(folder->fd(), times) != 0)
            throw fsops::Error::from_errno(errno, folder->path());
    }
}

void TarExtractor::remove_links_leading_out()
{
    std::optional<archives::ArchiveError> first;
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it) {
        const auto [folder_part, name] = split_last(it.key());
        QString outside;
        if (!symbolic_link_text(it.key()) || followed_inside(folder_part, name, &outside))
            continue;
        // Through its folder: a link put on the way since leads nowhere.
        if (const fsops::OpenFolder* folder = looked_through().folder(folder_part, fsops::HeldFolders::Missing::Leave))
            folder->remove_file(name);
        if (!first)
            first.emplace(links_outside(it.value(), outside));
    }
    m_links.clear();
    if (first)
        throw *first;
}

QString TarExtractor::shown_path(const QByteArray& relative) const
{
    return relative.isEmpty() ? m_real_destination : paths::join(m_real_destination, fsops::decode(relative));
}

bool TarExtractor::inside(const QString& real) const
{
    return real == m_real_destination || real.startsWith(m_inside_prefix);
}

// The folders held open below the destination, the destination itself
// opened at the first use.
fsops::HeldFolders& TarExtractor::held_folders()
{
    if (!m_held)
        m_held.emplace(fsops::OpenFolder::open(m_real_destination));
    return *m_held;
}

fsops::HeldFolders& TarExtractor::looked_through()
{
    if (!m_looked_through)
        m_looked_through.emplace(fsops::OpenFolder::of(held_folders().top().fd(), m_real_destination));
    return *m_looked_through;
}
