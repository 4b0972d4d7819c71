#pragma once

#include "platform/file_descriptor.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <deque>
#include <functional>
#include <optional>

// The one way the program walks a folder tree: folder by folder through open
// descriptors. Each entry is reached relative to the folder that holds it,
// and a folder inside the tree is entered only when it is a folder itself,
// never through a symbolic link (openat with O_NOFOLLOW). So whatever another
// user swaps in on the way, a walk cannot leave the tree it was given. A
// walk goes down and back up through a FolderChain, which holds a bounded
// number of descriptors however deep the tree is.
// Every call goes through fsops::FileSystem, so a test can make one fail or
// swap a folder for a link at a chosen moment.
namespace fsops {

class Error;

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
    friend class FolderChain;
    friend class HeldFolders;

    platform::UniqueFd m_fd;
    QString m_path;
};

// Where the entry `path` names stands: the folder holding it, opened with
// the links on the way followed, and its own last name, not followed. The
// root, and a path ending in "." or "..", are resolved first. The empty
// path names no entry (ENOENT), not the process's own folder; a path that
// names a folder ("f/") where none stands names none (ENOTDIR).
struct EntryPlace {
    OpenFolder folder;
    QByteArray name;
};
EntryPlace place_of(const QString& path);

// The kind `st` describes.
EntryKind kind_of(const struct stat& st);

// Whether a walk passes over a folder that failed with `error` without a
// word: it cannot be read (access denied), or it is no longer there as a
// folder (gone, or replaced by something else meanwhile). Any other failure
// (out of descriptors or memory, a damaged disk, a tree changed under the
// walk) is one to report: a result without that folder is incomplete.
bool passed_over_in_silence(const Error& error);

// How many levels below its top a walk holds open: a small share of the
// process's open-file limit, at most 32, so that a walk holding two chains
// (a copy) still leaves most descriptors free.
qsizetype held_levels();

// Makes every walk begun in its lifetime hold at most `levels` levels below
// its top (at least 1), so a test reaches beyond the held levels with a
// small tree.
class ScopedHeldLevels {
public:
    explicit ScopedHeldLevels(qsizetype levels);
    ~ScopedHeldLevels();
    ScopedHeldLevels(const ScopedHeldLevels&) = delete;
    ScopedHeldLevels& operator=(const ScopedHeldLevels&) = delete;

private:
    qsizetype m_previous;
};

// The folders a walk stands in, from its top down to the folder it is in,
// each entered from the one above. Descriptors are held for the top and the
// nearest held_levels() levels only, so a tree of any depth takes a bounded
// number of them: going deeper lets go of the farthest level held, and the
// way back up reopens a level let go through ".." of the folder below it,
// which must be the device and inode the walk left. Anything else means the
// tree changed under the walk; leave() then fails, and the walk goes no
// further up: never to a folder outside the tree. A level entered through
// a link (cp's rule) is found again from the top, down the same names,
// each checked the same way.
class FolderChain {
public:
    explicit FolderChain(OpenFolder top);
    ~FolderChain();
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // The folder the walk is in, always open. Going deeper may let it go,
    // and its path text goes with the walk: take it again after each
    // enter() and leave().
    const OpenFolder& here() const { return m_levels.back().folder; }
    // 0 in the top folder.
    qsizetype depth() const { return qsizetype(m_levels.size()) - 1; }

    // Goes into the folder `name` of here(); unless `follow` says so, a
    // link (or anything else that is no folder) there is an error: ELOOP or
    // ENOTDIR. Throws Error and stays where it is when the folder cannot be
    // entered.
    void enter(const QByteArray& name, FollowLink follow = FollowLink::No);
    // Goes back up to the folder above (never from the top). Throws Error
    // when that folder cannot be reached as the one the walk left: the walk
    // ends there, and the chain is no longer used.
    void leave();

private:
    // Only the level the walk is in holds the text of its path; the levels
    // above hold its length, each path being the start of the paths below
    // it. Going down grows that one text by a name and going up cuts it, so
    // a level costs its own name, not its whole path, however deep it is.
    struct Level {
        OpenFolder folder; // closed while let go; its path empty unless here()
        QByteArray name;   // in the level above
        FollowLink followed = FollowLink::No; // entered through a link
        dev_t device = 0; // taken when let go
        ino_t inode = 0;
        qsizetype path_length = 0;
    };

    // The first `length` characters of the path of here(): the path of a
    // level above, for a message.
    QString path_at(qsizetype length) const;
    bool let_go_of_farthest();
    platform::UniqueFd open_below(int folder_fd, const QByteArray& name, FollowLink follow, qsizetype shown_length);
    void check_left(const Level& level, int fd) const;
    void take_back(Level& level, platform::UniqueFd fd);
    void take_back_through_dot_dot();
    void take_back_from_the_top();

    std::deque<Level> m_levels;
    qsizetype m_first_held = 1; // the levels between the top and it are let go
    qsizetype m_held_bound;
};

// Top-down walk of `top`: `visit(folder, dirs, files)` for `top`, then for
// each entry of `dirs` that is a folder itself (not a link), in the listed
// order. `dirs` holds the entries that are folders or links leading to
// folders, `files` the others, each in the order the system lists them. A
// folder that cannot be entered or listed to its end is not visited: in
// silence when passed_over_in_silence, else `failed` is told (without
// `failed`, the Error is thrown). When the walk cannot get back up (the tree
// changed under it), `failed` is told and the walk ends there.
using FolderVisitor = std::function<void(const OpenFolder& folder, const QList<FolderEntry>& dirs,
                                         const QList<FolderEntry>& files)>;
using WalkFailure = std::function<void(const Error& error)>;
void walk_top_down(OpenFolder top, const FolderVisitor& visit, const WalkFailure& failed = WalkFailure());

} // namespace fsops
