#include "common/open_folder.h"

#include "common/file_ops.h"
#include "common/paths.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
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

std::optional<OpenFolder> entered(const OpenFolder& folder, const QByteArray& name)
{
    try {
        return folder.open_folder(name);
    } catch (const Error&) {
        return std::nullopt;
    }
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

void walk_top_down(const OpenFolder& top, const FolderVisitor& visit)
{
    int failure = 0;
    const QList<FolderEntry> entries = top.entries(&failure);
    if (failure != 0)
        return;
    QList<FolderEntry> dirs;
    QList<FolderEntry> files;
    for (const FolderEntry& entry : entries)
        (leads_to_folder(top, entry) ? dirs : files).append(entry);
    visit(top, dirs, files);
    for (const FolderEntry& entry : dirs) {
        if (entry.kind != EntryKind::Folder)
            continue;
        if (const std::optional<OpenFolder> folder = entered(top, entry.name))
            walk_top_down(*folder, visit);
    }
}

} // namespace fsops
