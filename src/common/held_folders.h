#pragma once

#include "common/open_folder.h"

#include <QByteArray>
#include <QHashFunctions>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>

namespace fsops {

// The folders of a tree that an extraction writes into, held open so that
// each is checked once, when it is entered, and the entries made in it are
// made through its descriptor rather than by a path looked up again for
// every entry. A folder is named by its path below the top ("a/b"; "" is
// the top) and entered from the folder above it without following a link,
// so each held folder is one that stood inside the tree when it was
// entered, and stays the same folder whatever its name comes to mean.
// At most `bound` folders besides the top are held (as many as a tree walk
// holds levels, by default); the one used longest ago is let go first, and
// entered again, checked again, when it is next asked for: down from the
// nearest folder above it that is held, or up through ".." from the folder
// below it asked for last, each level up checked to be the folder once
// entered at that name. No path longer than one name is ever looked up, so
// the depth of the tree does not matter.
class HeldFolders {
public:
    explicit HeldFolders(OpenFolder top, qsizetype bound = held_levels());
    ~HeldFolders();
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;

    enum class Missing { Make, Leave };

    // The folder `relative` below the top: names joined with "/", none of
    // them empty, "." or "..". A missing folder on the way is made (mode
    // 0777 less the umask) unless `missing` says Leave. Null when a name on
    // the way is a symbolic link or no folder, or (with Leave) is missing;
    // `in_the_way`, when given, is then set to the path below the top of
    // that name. A link is never followed: where it leads is for the caller
    // to find out. Throws Error for other failures. The folder returned
    // stays open until the next call.
    const OpenFolder* folder(const QByteArray& relative, Missing missing = Missing::Make,
                             QByteArray* in_the_way = nullptr);

    const OpenFolder& top() const { return m_top; }

private:
    struct Held {
        std::unique_ptr<OpenFolder> folder;
        quint64 last_use = 0;
    };
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
    };
    struct ByteHash {
        std::size_t operator()(const QByteArray& key) const { return qHash(key); }
    };

    const OpenFolder* handed_out(const QByteArray& relative, const OpenFolder* folder);
    const OpenFolder* climbed_to(const QByteArray& relative);
    const OpenFolder* take(const QByteArray& relative, OpenFolder folder);
    void note_entered(const QByteArray& relative, const OpenFolder& folder);
    void let_go_of_oldest();

    OpenFolder m_top;
    std::size_t m_bound;
    quint64 m_clock = 0;
    std::unordered_map<QByteArray, Held, ByteHash> m_held;
    // Every folder entered, held or not: what ".." must lead back to.
    std::unordered_map<QByteArray, Identity, ByteHash> m_entered;
    QByteArray m_latest; // the folder handed out last
};

// Writes the file `name` of the open `folder` whole before it takes that
// name: `write` fills the new file (a PendingFile, with no name while it is
// written), which then takes `mode` and the name, replacing what stands
// there, never a folder nor a named pipe, a socket or a device (refused:
// "Not a regular file"). `before_replacing`, when given, is shown the
// status of the entry about to be replaced and may throw to keep it. A
// file cut short (`write` throws) leaves nothing behind. Failures throw
// Error naming the file's path.
void write_whole_file(const OpenFolder& folder, const QByteArray& name, mode_t mode,
                      const std::function<void(int fd)>& write,
                      const std::function<void(const struct stat& replaced)>& before_replacing = {});

} // namespace fsops
