#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

namespace fsops {

// What a file carries beside its contents, mode, owner and times: its
// extended attributes as this process may read them (user.*, security.*,
// trusted.* for root), the POSIX access ACL (system.posix_acl_access) among
// them, each kept as the bytes the system gives. A file that takes them
// grants the same access as the one they were read from, no more.
class ExtendedAttributes {
public:
    // Those of the open file `fd`, which may be a descriptor opened with
    // O_PATH. A file system that keeps none gives none. Without, errno says
    // why one could not be read.
    static std::optional<ExtendedAttributes> of(int fd);

    // Makes those of the open file `fd` exactly these, through the
    // file-system seam: each it lacks or holds with another value is set,
    // each it holds that these lack (one a folder's default ACL gave it) is
    // removed. 0, or -1 with errno for the first the file refuses.
    int give_to(int fd) const;

    bool empty() const { return m_entries.isEmpty(); }

private:
    // Each name with its value, in the order the system lists them.
    QList<std::pair<QByteArray, QByteArray>> m_entries;
};

} // namespace fsops
