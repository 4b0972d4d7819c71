#include "common/extended_attributes.h"

#include "common/file_ops.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>

namespace fsops {
namespace {

// The names of the attributes of the open file `fd`, and the value of one,
// as listxattr and getxattr give them. A descriptor opened with O_PATH,
// which the f* calls refuse, is reached through its name under /proc.
ssize_t list_names(int fd, char* buffer, size_t size)
{
    const ssize_t got = ::flistxattr(fd, buffer, size);
    if (got >= 0 || errno != EBADF)
        return got;
    return ::listxattr(descriptor_name(fd).constData(), buffer, size);
}

ssize_t get_value(int fd, const char* name, char* buffer, size_t size)
{
    const ssize_t got = ::fgetxattr(fd, name, buffer, size);
    if (got >= 0 || errno != EBADF)
        return got;
    return ::getxattr(descriptor_name(fd).constData(), name, buffer, size);
}

// What `read(buffer, size)` gives, asked first how much room it needs; the
// room is asked again should the thing grow between the two calls.
template <class Read>
std::optional<QByteArray> read_whole(Read read)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray bytes(size, Qt::Uninitialized);
        const ssize_t got = read(bytes.data(), size_t(bytes.size()));
        if (got >= 0) {
            bytes.truncate(got);
            return bytes;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    errno = ERANGE;
    return std::nullopt;
}

} // namespace

std::optional<ExtendedAttributes> ExtendedAttributes::of(int fd)
{
    ExtendedAttributes found;
    const std::optional<QByteArray> names
        = read_whole([fd](char* buffer, size_t size) { return list_names(fd, buffer, size); });
    if (!names) {
        // A file system that keeps none.
        if (errno == ENOTSUP)
            return found;
        return std::nullopt;
    }
    for (const QByteArray& name : names->split('\0')) {
        if (name.isEmpty())
            continue;
        const std::optional<QByteArray> value = read_whole(
            [&](char* buffer, size_t size) { return get_value(fd, name.constData(), buffer, size); });
        if (value) {
            found.m_entries.append({name, *value});
            continue;
        }
        // Removed since it was listed.
        if (errno != ENODATA)
            return std::nullopt;
    }
    return found;
}

int ExtendedAttributes::give_to(int fd) const
{
    const std::optional<ExtendedAttributes> present = of(fd);
    if (!present)
        return -1;
    for (const auto& [name, value] : present->m_entries) {
        const bool kept = std::any_of(m_entries.cbegin(), m_entries.cend(),
                                      [&name = name](const auto& entry) { return entry.first == name; });
        if (!kept && file_system().remove_attribute(fd, name) != 0 && errno != ENODATA)
            return -1;
    }
    for (const auto& entry : m_entries) {
        if (!present->m_entries.contains(entry) && file_system().set_attribute(fd, entry.first, entry.second) != 0)
            return -1;
    }
    return 0;
}

} // namespace fsops
