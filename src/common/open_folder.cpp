#include "common/open_folder.h"

#include "common/file_ops.h"
#include "common/paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fsops {

namespace {

EntryKind kind_listed(unsigned char type)
{
    switch (type) {
    case DT_DIR: return EntryKind::Folder;
    case DT_LNK: return EntryKind::Link;
    case DT_REG: return EntryKind::File;
    default: return EntryKind::Other;
    }
}

int status_flags(const QByteArray& name, FollowLink follow)
{
    return (follow == FollowLink::No ? AT_SYMLINK_NOFOLLOW : 0) | (name.isEmpty() ? AT_EMPTY_PATH : 0);
}

// An entry of `dirs` in a top-down walk: a folder, or a link leading to one.
bool leads_to_folder(const OpenFolder& folder, const FolderEntry& entry)
{
    if (entry.kind != EntryKind::Link)
        return entry.kind == EntryKind::Folder;
    try {
        return S_ISDIR(folder.status(entry.name, FollowLink::Yes).st_mode);
    } catch (const Error&) {
        return false; // a dangling link
    }
}

constexpr qsizetype MOST_HELD_LEVELS = 32;

// Set by ScopedHeldLevels; 0 when none is in place.
std::atomic<qsizetype> held_levels_set{0};

bool out_of_descriptors(int code)
{
    return code == EMFILE || code == ENFILE;
}

} // namespace

EntryKind kind_of(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return EntryKind::Folder;
    if (S_ISLNK(st.st_mode))
        return EntryKind::Link;
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    return EntryKind::Other;
}

OpenFolder::OpenFolder(platform::UniqueFd fd, QString path)
    : m_fd(std::move(fd))
    , m_path(std::move(path))
{
}

OpenFolder OpenFolder::open(const QString& path)
{
    platform::UniqueFd fd(file_system().open_file(encode(path), O_RDONLY | O_DIRECTORY, 0));
    if (!fd.valid())
        throw Error::from_errno(errno, path);
    return OpenFolder(std::move(fd), path);
}

std::optional<OpenFolder> OpenFolder::try_open(const QString& path)
{
    try {
        return open(path);
    } catch (const Error&) {
        return std::nullopt;
    } catch (const NameHoldsNul&) {
        return std::nullopt;
    }
}

OpenFolder OpenFolder::of(int entry, const QString& path)
{
    platform::UniqueFd fd(file_system().open_at(entry, QByteArrayLiteral("."), O_RDONLY | O_DIRECTORY, 0));
    if (!fd.valid())
        throw Error::from_errno(errno, path);
    return OpenFolder(std::move(fd), path);
}

OpenFolder OpenFolder::open_folder(const QByteArray& name, FollowLink follow) const
{
    return OpenFolder(open_file(name, O_RDONLY | O_DIRECTORY, follow), path_of(name));
}

platform::UniqueFd OpenFolder::open_file(const QByteArray& name, int flags, FollowLink follow, mode_t mode) const
{
    if (follow == FollowLink::No)
        flags |= O_NOFOLLOW;
    platform::UniqueFd fd(file_system().open_at(m_fd.get(), name, flags, mode));
    if (!fd.valid())
        throw Error::from_errno(errno, path_of(name));
    return fd;
}

QList<FolderEntry> OpenFolder::entries(int* failure) const
{
    QList<FolderEntry> entries;
    const int listed = file_system().read_folder(m_fd.get(), [&](const char* name, unsigned char type) {
        FolderEntry entry{QByteArray(name), kind_listed(type)};
        if (type == DT_UNKNOWN) {
            // Some file systems do not tell the kind in the listing.
            struct stat st;
            if (file_system().status_at(m_fd.get(), entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return; // gone meanwhile
            entry.kind = kind_of(st);
        }
        entries.append(std::move(entry));
    });
    const int reason = listed == 0 ? 0 : errno;
    if (failure)
        *failure = reason;
    else if (reason != 0)
        throw Error::from_errno(reason, m_path);
    return entries;
}

struct stat OpenFolder::status(const QByteArray& name, FollowLink follow) const
{
    struct stat st;
    if (file_system().status_at(m_fd.get(), name, &st, status_flags(name, follow)) != 0)
        throw Error::from_errno(errno, path_of(name));
    return st;
}

QByteArray OpenFolder::read_link(const QByteArray& name) const
{
    QByteArray target(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(m_fd.get(), name.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            throw Error::from_errno(errno, path_of(name));
        if (length < target.size())
            return target.left(length);
        target.resize(target.size() * 2);
    }
}

void OpenFolder::remove_file(const QByteArray& name) const
{
    if (file_system().remove_at(m_fd.get(), name, 0) != 0)
        throw Error::from_errno(errno, path_of(name));
}

void OpenFolder::remove_folder(const QByteArray& name) const
{
    if (file_system().remove_at(m_fd.get(), name, AT_REMOVEDIR) != 0)
        throw Error::from_errno(errno, path_of(name));
}

void OpenFolder::make_folder(const QByteArray& name, mode_t mode) const
{
    if (file_system().make_dir_at(m_fd.get(), name, mode) != 0)
        throw Error::from_errno(errno, path_of(name));
}

void OpenFolder::make_link(const QByteArray& target, const QByteArray& name) const
{
    if (file_system().symlink_at(target, m_fd.get(), name) != 0)
        throw Error::from_errno(errno, path_of(name));
}

QString OpenFolder::path_of(const QByteArray& name) const
{
    if (name.isEmpty())
        return m_path;
    return paths::join(m_path, decode(name));
}

EntryPlace place_of(const QString& path)
{
    if (path.isEmpty())
        throw Error::from_errno(ENOENT, path);
    // "f/" is no entry of the folder that holds f, unless f is a folder.
    require_folder_if_named(path);
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(paths::SEPARATOR))
        trimmed.chop(1);
    QString name = paths::basename(trimmed);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        trimmed = real_path(trimmed);
        name = paths::basename(trimmed);
        if (name.isEmpty())
            return EntryPlace{OpenFolder::open(trimmed), QByteArrayLiteral(".")}; // the root
    }
    const QString folder = paths::dirname(trimmed);
    if (!folder.isEmpty())
        return EntryPlace{OpenFolder::open(folder), encode(name)};
    // A bare name stands in the process's folder; its messages keep its text.
    OpenFolder here = OpenFolder::open(QStringLiteral("."));
    here.m_path.clear();
    return EntryPlace{std::move(here), encode(name)};
}

bool passed_over_in_silence(const Error& error)
{
    switch (error.code()) {
    case EACCES:
    case EPERM:
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
        return true;
    default:
        return false;
    }
}

qsizetype held_levels()
{
    if (const qsizetype set = held_levels_set.load())
        return set;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return MOST_HELD_LEVELS;
    return std::clamp<qsizetype>(qsizetype(limit.rlim_cur / 16), 2, MOST_HELD_LEVELS);
}

ScopedHeldLevels::ScopedHeldLevels(qsizetype levels)
    : m_previous(held_levels_set.exchange(std::max<qsizetype>(levels, 1)))
{
}

ScopedHeldLevels::~ScopedHeldLevels()
{
    held_levels_set.store(m_previous);
}

// ------------------------------------------------------------ FolderChain

namespace {

const QByteArray DOT_DOT = QByteArrayLiteral("..");

Error changed_under_the_walk(const QString& path)
{
    return Error(ESTALE, QStringLiteral("The folder changed during the walk"), path);
}

} // namespace

FolderChain::FolderChain(OpenFolder top)
    : m_held_bound(held_levels())
{
    const qsizetype length = top.path().size();
    m_levels.push_back(Level{std::move(top), QByteArray(), FollowLink::No, 0, 0, length});
}

FolderChain::~FolderChain() = default;

void FolderChain::enter(const QByteArray& name, FollowLink follow)
{
    // The name goes onto the path text of the folder the walk is in, which
    // passes to the new level once it is open.
    QString& path = m_levels.back().folder.m_path;
    const qsizetype parent_length = path.size();
    if (!path.isEmpty() && !path.endsWith(paths::SEPARATOR))
        path += paths::SEPARATOR;
    path += decode(name);
    const qsizetype path_length = path.size();
    // A folder reached through a link is marked: its ".." is elsewhere.
    FollowLink through = FollowLink::No;
    platform::UniqueFd fd;
    try {
        try {
            fd = open_below(here().fd(), name, FollowLink::No, path_length);
        } catch (const Error& error) {
            if (follow == FollowLink::No || (error.code() != ENOTDIR && error.code() != ELOOP))
                throw;
            fd = open_below(here().fd(), name, FollowLink::Yes, path_length);
            through = FollowLink::Yes;
        }
    } catch (const Error&) {
        m_levels.back().folder.m_path.truncate(parent_length);
        throw;
    }
    m_levels.push_back(
        Level{OpenFolder(std::move(fd), std::move(m_levels.back().folder.m_path)), name, through, 0, 0, path_length});
    try {
        while (qsizetype(m_levels.size()) - m_first_held > m_held_bound)
            let_go_of_farthest();
    } catch (const Error&) {
        QString back = std::move(m_levels.back().folder.m_path);
        m_levels.pop_back();
        back.truncate(parent_length);
        m_levels.back().folder.m_path = std::move(back);
        throw;
    }
}

void FolderChain::leave()
{
    const qsizetype above = depth() - 1;
    if (above >= 1 && above < m_first_held)
        take_back_through_dot_dot();
    QString path = std::move(m_levels.back().folder.m_path);
    m_levels.pop_back();
    path.truncate(m_levels.back().path_length);
    m_levels.back().folder.m_path = std::move(path);
}

QString FolderChain::path_at(qsizetype length) const
{
    return here().path().left(length);
}

// Closes the farthest level held below the top, never the one the walk is
// in, after noting which folder it is. False when there is none.
bool FolderChain::let_go_of_farthest()
{
    if (m_first_held >= qsizetype(m_levels.size()) - 1)
        return false;
    Level& level = m_levels[std::size_t(m_first_held)];
    struct stat st;
    if (file_system().status_at(level.folder.fd(), QByteArray(), &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        const int code = errno;
        throw Error::from_errno(code, path_at(level.path_length));
    }
    level.device = st.st_dev;
    level.inode = st.st_ino;
    level.folder.m_fd = platform::UniqueFd();
    ++m_first_held;
    return true;
}

// The folder `name` of the open folder `folder_fd`. Out of descriptors, the
// chain lets go of the farthest levels it holds before it gives up. A
// failure names the first `shown_length` characters of the path of here().
platform::UniqueFd FolderChain::open_below(int folder_fd, const QByteArray& name, FollowLink follow,
                                           qsizetype shown_length)
{
    const int flags = O_RDONLY | O_DIRECTORY | (follow == FollowLink::No ? O_NOFOLLOW : 0);
    for (;;) {
        platform::UniqueFd fd(file_system().open_at(folder_fd, name, flags, 0));
        if (fd.valid())
            return fd;
        const int code = errno;
        if (!out_of_descriptors(code) || !let_go_of_farthest())
            throw Error::from_errno(code, path_at(shown_length));
    }
}

// Checks that the folder open at `fd` is the one `level` let go of.
void FolderChain::check_left(const Level& level, int fd) const
{
    struct stat st;
    if (file_system().status_at(fd, QByteArray(), &st, AT_EMPTY_PATH) != 0) {
        const int code = errno;
        throw Error::from_errno(code, path_at(level.path_length));
    }
    if (st.st_dev != level.device || st.st_ino != level.inode)
        throw changed_under_the_walk(path_at(level.path_length));
}

// Makes `level` held again with `fd`, once it is the folder the walk left.
void FolderChain::take_back(Level& level, platform::UniqueFd fd)
{
    check_left(level, fd.get());
    level.folder.m_fd = std::move(fd);
}

// Reopens the level above the one the walk is in, which it let go of,
// through "..".
void FolderChain::take_back_through_dot_dot()
{
    const qsizetype above = depth() - 1;
    Level& level = m_levels[std::size_t(above)];
    try {
        take_back(level, open_below(here().fd(), DOT_DOT, FollowLink::No, level.path_length));
    } catch (const Error& error) {
        // A folder entered through a link has its own ".." elsewhere.
        if (error.code() != ESTALE || m_levels.back().followed == FollowLink::No)
            throw;
        take_back_from_the_top();
        return;
    }
    m_first_held = above;
}

// Reopens every level between the top and the one the walk is in (all let
// go), down the names they were entered by, keeping the nearest held.
void FolderChain::take_back_from_the_top()
{
    const qsizetype above = depth() - 1;
    const qsizetype first_kept = std::max<qsizetype>(1, above - m_held_bound + 2);
    platform::UniqueFd passed; // a level on the way that stays let go
    int from = m_levels.front().folder.fd();
    for (qsizetype index = 1; index <= above; ++index) {
        Level& level = m_levels[std::size_t(index)];
        platform::UniqueFd fd = open_below(from, level.name, level.followed, level.path_length);
        if (index < first_kept) {
            check_left(level, fd.get());
            passed = std::move(fd);
            from = passed.get();
            continue;
        }
        take_back(level, std::move(fd));
        from = level.folder.fd();
    }
    m_first_held = first_kept;
}

// ------------------------------------------------------------------ walks

namespace {

// The folders of a folder in a top-down walk still to be entered.
struct FoldersToEnter {
    QList<QByteArray> names;
    qsizetype next = 0;
};

// A folder the walk could not enter or list: passed over, in silence when
// it cannot be read.
void pass_over(const Error& error, const WalkFailure& failed)
{
    if (passed_over_in_silence(error))
        return;
    if (!failed)
        throw error;
    failed(error);
}

// Lists the folder the walk is in and hands it to `visit`; the folders to
// enter below it (none when it cannot be listed to its end).
FoldersToEnter visit_here(const FolderChain& chain, const FolderVisitor& visit, const WalkFailure& failed)
{
    const OpenFolder& folder = chain.here();
    QList<FolderEntry> entries;
    try {
        entries = folder.entries();
    } catch (const Error& error) {
        pass_over(error, failed);
        return FoldersToEnter();
    }
    QList<FolderEntry> dirs;
    QList<FolderEntry> files;
    for (const FolderEntry& entry : entries)
        (leads_to_folder(folder, entry) ? dirs : files).append(entry);
    visit(folder, dirs, files);
    FoldersToEnter inside;
    for (const FolderEntry& entry : dirs) {
        if (entry.kind == EntryKind::Folder)
            inside.names.append(entry.name);
    }
    return inside;
}

} // namespace

void walk_top_down(OpenFolder top, const FolderVisitor& visit, const WalkFailure& failed)
{
    FolderChain chain(std::move(top));
    std::vector<FoldersToEnter> levels;
    levels.push_back(visit_here(chain, visit, failed));
    while (!levels.empty()) {
        FoldersToEnter& level = levels.back();
        if (level.next < level.names.size()) {
            try {
                chain.enter(level.names.at(level.next++));
            } catch (const Error& error) {
                pass_over(error, failed);
                continue;
            }
            levels.push_back(visit_here(chain, visit, failed));
            continue;
        }
        levels.pop_back();
        if (levels.empty())
            return;
        try {
            chain.leave();
        } catch (const Error& error) {
            if (!failed)
                throw;
            failed(error);
            return;
        }
    }
}

} // namespace fsops
