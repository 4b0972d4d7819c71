#pragma once

#include "common/open_folder.h"

#include <QByteArray>
#include <QHashFunctions>

#include <cstddef>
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
// entered again, checked again, when it is next asked for.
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
    // the way is a symbolic link or no folder, or (with Leave) is missing:
    // where such a name leads is for the caller to find out. Throws Error
    // for other failures. The folder returned stays open until the next call.
    const OpenFolder* folder(const QByteArray& relative, Missing missing = Missing::Make);

    // Lets go of the folder `relative` and of every folder held below it:
    // something else now stands at that name.
    void forget(const QByteArray& relative);

private:
    struct Held {
        std::unique_ptr<OpenFolder> folder;
        quint64 last_use = 0;
    };
    struct ByteHash {
        std::size_t operator()(const QByteArray& key) const { return qHash(key); }
    };

    const OpenFolder* take(const QByteArray& relative, OpenFolder folder);
    void let_go_of_oldest();

    OpenFolder m_top;
    std::size_t m_bound;
    quint64 m_clock = 0;
    std::unordered_map<QByteArray, Held, ByteHash> m_held;
};

} // namespace fsops
