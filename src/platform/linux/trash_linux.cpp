#include "common/name_text.h"
#include "platform/file_descriptor.h"
#include "platform/linux/trash_info.h"
#include "platform/qt_file_names.h"
#include "platform/trash.h"
#include "platform/user_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The freedesktop.org trash, done here rather than by the toolkit: a trash
// folder on a shared file system is used only when it is the user's own
// private folder, so another user cannot plant one (or a link to one) and
// receive the user's files. Every step after the first check works through
// opened folders, never through names that could be swapped in between.
// An item no trash can take stays where it is: nothing is deleted or
// copied instead.

constexpr int PRIVATE_MODE = 0700;
const QByteArray INFO_SUFFIX = QByteArrayLiteral(".trashinfo");
// Names tried in files/ and info/ before the trash gives up.
constexpr int MAX_NAME_TRIES = 100000;

// The folder `name` inside `parent`, never through a link.
UniqueFd open_folder_in(int parent, const QByteArray& name)
{
    return UniqueFd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder `name` inside `parent`, made (mode 0700) when missing.
UniqueFd open_or_make_folder_in(int parent, const QByteArray& name)
{
    ::mkdirat(parent, name.constData(), PRIVATE_MODE);
    return open_folder_in(parent, name);
}

// The folder `name` inside `parent` when it is a real folder of this user
// that nobody else may enter (mode 0700); when missing it is made so. A
// link, a folder of another user or one open to others is refused.
UniqueFd open_private_folder_in(int parent, const QByteArray& name)
{
    const bool made = ::mkdirat(parent, name.constData(), PRIVATE_MODE) == 0;
    UniqueFd folder = open_folder_in(parent, name);
    struct stat st {};
    if (!folder.valid() || ::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return UniqueFd();
    // The process's umask may have taken bits from a folder made just now.
    if (made && (st.st_mode & 0777) != PRIVATE_MODE && ::fchmod(folder.get(), PRIVATE_MODE) == 0)
        st.st_mode = (st.st_mode & ~mode_t(0777)) | PRIVATE_MODE;
    if ((st.st_mode & 0777) != PRIVATE_MODE)
        return UniqueFd();
    return folder;
}

// One trash: its files/ and info/ folders, open.
class TrashFolder {
public:
    TrashFolder(UniqueFd files, UniqueFd info)
        : m_files(std::move(files))
        , m_info(std::move(info))
    {
    }

    // The trash inside the open folder `trash`, its two folders made when
    // missing; nothing when either cannot be had.
    static std::optional<TrashFolder> inside(const UniqueFd& trash)
    {
        if (!trash.valid())
            return std::nullopt;
        UniqueFd files = open_or_make_folder_in(trash.get(), QByteArrayLiteral("files"));
        UniqueFd info = open_or_make_folder_in(trash.get(), QByteArrayLiteral("info"));
        if (!files.valid() || !info.valid())
            return std::nullopt;
        return TrashFolder(std::move(files), std::move(info));
    }

    // Moves the entry `name` of the open folder `parent` into files/ under
    // a name no other trashed item has, its record (saying it came from
    // `original`) in info/ first, made exclusively. When the move fails the
    // record goes again and the item stays.
    bool take(int parent, const QByteArray& name, const QByteArray& original) const
    {
        const QByteArray record = trash_info::record(original, QDateTime::currentDateTime());
        for (int attempt = 1; attempt <= MAX_NAME_TRIES; ++attempt) {
            const QByteArray stored = stored_name(name, attempt);
            const QByteArray info_name = stored + INFO_SUFFIX;
            UniqueFd info(::openat(m_info.get(), info_name.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!info.valid()) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            const bool written = write_all(info.get(), record.constData(), size_t(record.size()));
            const bool closed = info.close();
            if (!written || !closed) {
                ::unlinkat(m_info.get(), info_name.constData(), 0);
                return false;
            }
            if (move(parent, name, stored))
                return true;
            const int reason = errno;
            ::unlinkat(m_info.get(), info_name.constData(), 0);
            if (reason != EEXIST && reason != ENOTEMPTY)
                return false;
        }
        return false;
    }

private:
    // `name` for the attempt-th try: the name itself first, then with a
    // number before its extension ("notes.2.txt"), always short enough to
    // take the record's suffix within the file system's name limit.
    static QByteArray stored_name(const QByteArray& name, int attempt)
    {
        QByteArray stem = name;
        QByteArray tail;
        if (attempt > 1) {
            tail = '.' + QByteArray::number(attempt);
            const qsizetype dot = name.lastIndexOf('.');
            if (dot > 0 && name.size() - dot + tail.size() + INFO_SUFFIX.size() < NAME_MAX) {
                stem = name.left(dot);
                tail += name.mid(dot);
            }
        }
        const qsizetype room = NAME_MAX - INFO_SUFFIX.size() - tail.size();
        if (stem.size() > room) {
            qsizetype cut = room;
            // Not inside a UTF-8 character.
            while (cut > 0 && (quint8(stem.at(cut)) & 0xC0) == 0x80)
                --cut;
            stem.truncate(cut);
        }
        return stem + tail;
    }

    // Renames without ever replacing an entry of files/.
    bool move(int parent, const QByteArray& name, const QByteArray& stored) const
    {
        if (::renameat2(parent, name.constData(), m_files.get(), stored.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system that cannot rename exclusively (or a folder moved
        // into itself, which the plain rename refuses too).
        struct stat st {};
        if (::fstatat(m_files.get(), stored.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return false;
        }
        return ::renameat(parent, name.constData(), m_files.get(), stored.constData()) == 0;
    }

    UniqueFd m_files;
    UniqueFd m_info;
};

// The device of `path`, or of its nearest folder that exists.
std::optional<dev_t> device_of_nearest(QString path)
{
    for (;;) {
        struct stat st {};
        if (::stat(fsops::encode(path).constData(), &st) == 0)
            return st.st_dev;
        const QString up = QFileInfo(path).path();
        if (up == path)
            return std::nullopt;
        path = up;
    }
}

QString home_trash_path()
{
    return data_home() + QStringLiteral("/Trash");
}

// The folder `path` and every missing folder above it; false when it is no
// folder afterwards.
bool make_folders(const QByteArray& path)
{
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0777);
    ::mkdir(path.constData(), 0777);
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The home trash, made when missing.
std::optional<TrashFolder> home_trash()
{
    const QByteArray trash = fsops::encode(home_trash_path());
    if (!make_folders(fsops::encode(data_home())))
        return std::nullopt;
    ::mkdir(trash.constData(), PRIVATE_MODE);
    return TrashFolder::inside(UniqueFd(::open(trash.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

// The real path of the folder `path`, links resolved; empty when it cannot
// be resolved.
QString real_folder(const QString& path)
{
    char* resolved = ::realpath(fsops::encode(path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString text = fsops::decode(QByteArray(resolved));
    std::free(resolved);
    return text;
}

// The folder a file system with `device` is mounted on, found by going up
// from the real folder `folder` while the device stays the same.
QString top_folder(const QString& folder, dev_t device)
{
    QString top = folder;
    while (top != QStringLiteral("/")) {
        const QString up = QFileInfo(top).path();
        struct stat st {};
        if (::stat(fsops::encode(up).constData(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

// The trash of the file system whose top folder is open as `top`: the
// user's folder in a shared ".Trash" (only a sticky real folder, where
// nobody can take another user's entry), else ".Trash-UID".
std::optional<TrashFolder> top_folder_trash(const UniqueFd& top)
{
    const QByteArray uid = QByteArray::number(::getuid());
    UniqueFd shared = open_folder_in(top.get(), QByteArrayLiteral(".Trash"));
    struct stat st {};
    if (shared.valid() && ::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
        if (auto trash = TrashFolder::inside(open_private_folder_in(shared.get(), uid)))
            return trash;
    }
    return TrashFolder::inside(open_private_folder_in(top.get(), QByteArrayLiteral(".Trash-") + uid));
}

class LinuxTrash final : public Trash {
public:
    bool move_to_trash(const QString& path) override
    {
        // Qt's conversion of such a name would move another file.
        if (!qt_reaches(path))
            return false;
        const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const QString name = QFileInfo(absolute).fileName();
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return false;
        const QString parent_path = QFileInfo(absolute).path();
        const UniqueFd parent(::open(fsops::encode(parent_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const QByteArray entry = fsops::encode(name);
        struct stat parent_st {};
        struct stat item {};
        if (!parent.valid() || ::fstat(parent.get(), &parent_st) != 0
            || ::fstatat(parent.get(), entry.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        // A file system's own top folder cannot leave it.
        if (item.st_dev != parent_st.st_dev)
            return false;

        if (device_of_nearest(home_trash_path()) == item.st_dev) {
            const auto trash = home_trash();
            return trash && trash->take(parent.get(), entry, fsops::encode(absolute));
        }

        const QString real_parent = real_folder(parent_path);
        if (real_parent.isEmpty())
            return false;
        const QString top = top_folder(real_parent, item.st_dev);
        const UniqueFd top_fd(
            ::open(fsops::encode(top).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat top_st {};
        if (!top_fd.valid() || ::fstat(top_fd.get(), &top_st) != 0 || top_st.st_dev != item.st_dev)
            return false;
        const auto trash = top_folder_trash(top_fd);
        if (!trash)
            return false;
        // Recorded relative to the top folder, so the item goes back to
        // the same place wherever the file system is mounted next time.
        const QString inside = top == QStringLiteral("/") ? real_parent.mid(1) : real_parent.mid(top.size() + 1);
        const QString relative = inside.isEmpty() ? name : inside + QLatin1Char('/') + name;
        return trash->take(parent.get(), entry, fsops::encode(relative));
    }
};

} // namespace

Trash& Trash::native()
{
    static LinuxTrash trash;
    return trash;
}

} // namespace platform
