#pragma once

#include "platform/file_descriptor.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>

// The one way the program walks a folder tree: folder by folder through open
// descriptors. Each entry is reached relative to the folder that holds it,
// and a folder inside the tree is entered only when it is a folder itself,
// never through a symbolic link (openat with O_NOFOLLOW). So whatever another
// user swaps in on the way, a walk cannot leave the tree it was given.
// Every call goes through fsops::FileSystem, so a test can make one fail or
// swap a folder for a link at a chosen moment.
namespace fsops {

// Whether a link met as the last name is followed. Inside a walk it never
// is, except where a command's own rule copies what links name (cp).
enum class FollowLink { No, Yes };

// What an entry is, the entry itself: a link is a Link whatever it leads to.
enum class EntryKind { Folder, Link, File, Other };

struct FolderEntry {
    QByteArray name; // as the file system stores it
    EntryKind kind = EntryKind::Other;
};

struct EntryPlace;

// A folder held open, with the text of the path it was reached by (for
// messages; the walk never goes back through it). Failures throw
// fsops::Error naming the entry's path.
class OpenFolder {
public:
    // The folder at `path`; links on the way are followed, since the user
    // named them.
    static OpenFolder open(const QString& path);
    // The same, or nothing when it cannot be opened: for the walks that pass
    // over a folder they cannot list without a word.
    static std::optional<OpenFolder> try_open(const QString& path);
    // The folder `entry` names, which may be a descriptor opened with O_PATH.
    static OpenFolder of(int entry, const QString& path);

    // The folder `name` in here. Unless `follow` says so, a link (or
    // anything else that is no folder) there is an error: ELOOP or ENOTDIR.
    OpenFolder open_folder(const QByteArray& name, FollowLink follow = FollowLink::No) const;
    // The entry `name` opened with `flags` (O_CLOEXEC added, O_NOFOLLOW too
    // unless `follow` says so).
    platform::UniqueFd open_file(const QByteArray& name, int flags, FollowLink follow = FollowLink::No,
                                 mode_t mode = 0) const;

    // The entries in the order the system lists them. Throws; with `failure`
    // given, a listing cut short instead gives what was read and sets
    // `*failure` to the reason (0 when complete).
    QList<FolderEntry> entries(int* failure = nullptr) const;

    // The status of the entry `name` (or, with an empty name, of this folder).
    struct stat status(const QByteArray& name = QByteArray(), FollowLink follow = FollowLink::No) const;
    QByteArray read_link(const QByteArray& name) const;

    void remove_file(const QByteArray& name) const;
    void remove_folder(const QByteArray& name) const;
    void make_folder(const QByteArray& name, mode_t mode) const;
    void make_link(const QByteArray& target, const QByteArray& name) const;

    int fd() const { return m_fd.get(); }
    const QString& path() const { return m_path; }
    // The path of the entry `name` in here, for messages.
    QString path_of(const QByteArray& name) const;

private:
    OpenFolder(platform::UniqueFd fd, QString path);
    friend EntryPlace place_of(const QString& path);

    platform::UniqueFd m_fd;
    QString m_path;
};

// Where the entry `path` names stands: the folder holding it, opened with
// the links on the way followed, and its own last name, not followed. The
// root, and a path ending in "." or "..", are resolved first.
struct EntryPlace {
    OpenFolder folder;
    QByteArray name;
};
EntryPlace place_of(const QString& path);

// The kind `st` describes.
EntryKind kind_of(const struct stat& st);

// Top-down walk of `top`: `visit(folder, dirs, files)` for `top`, then for
// each entry of `dirs` that is a folder itself (not a link), in the listed
// order. `dirs` holds the entries that are folders or links leading to
// folders, `files` the others, each in the order the system lists them. A
// folder that cannot be entered or listed to its end is skipped without a
// word.
using FolderVisitor = std::function<void(const OpenFolder& folder, const QList<FolderEntry>& dirs,
                                         const QList<FolderEntry>& files)>;
void walk_top_down(const OpenFolder& top, const FolderVisitor& visit);

} // namespace fsops
