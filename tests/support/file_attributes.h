#pragma once

#include <QByteArray>
#include <QMap>
#include <QtEndian>

#include <sys/types.h>
#include <sys/xattr.h>

#include <cstring>
#include <optional>

// What a file carries besides its bytes and mode: its extended attributes,
// the POSIX ACL ("system.posix_acl_access") among them, read and set through
// the system calls themselves (no tool needed), links followed.
namespace file_attributes {

// Every extended attribute of the file at `path`, by name; none when they
// cannot be listed.
inline std::optional<QMap<QByteArray, QByteArray>> all_of(const QByteArray& path)
{
    const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
    if (size < 0)
        return std::nullopt;
    QByteArray names(size, '\0');
    if (::listxattr(path.constData(), names.data(), size_t(size)) != size)
        return std::nullopt;
    QMap<QByteArray, QByteArray> attributes;
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t length = ::getxattr(path.constData(), name.constData(), nullptr, 0);
        if (length < 0)
            return std::nullopt;
        QByteArray value(length, '\0');
        if (::getxattr(path.constData(), name.constData(), value.data(), size_t(length)) != length)
            return std::nullopt;
        attributes.insert(name, value);
    }
    return attributes;
}

// Gives the file at `path` the access ACL "u::rw-,u:UID:rw-,g::r--,m::rw-,o::---"
// and the attribute "user.k" = "v". False where the file system refuses
// either.
inline bool give_acl_and_attribute(const QByteArray& path, quint32 uid = 4242)
{
    // The system's ACL form: a version, then entries of tag, permissions
    // and id, sorted by tag and id, little-endian.
    enum : quint16 { USER_OBJ = 0x01, USER = 0x02, GROUP_OBJ = 0x04, MASK = 0x10, OTHER = 0x20 };
    constexpr quint32 NO_ID = 0xffffffff;
    QByteArray acl;
    auto add32 = [&acl](quint32 value) {
        const quint32 little = qToLittleEndian(value);
        acl.append(reinterpret_cast<const char*>(&little), sizeof little);
    };
    auto add_entry = [&](quint16 tag, quint16 permissions, quint32 id) {
        add32(quint32(tag) | quint32(permissions) << 16);
        add32(id);
    };
    add32(2);
    add_entry(USER_OBJ, 6, NO_ID);
    add_entry(USER, 6, uid);
    add_entry(GROUP_OBJ, 4, NO_ID);
    add_entry(MASK, 6, NO_ID);
    add_entry(OTHER, 0, NO_ID);
    return ::setxattr(path.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0
        && ::setxattr(path.constData(), "user.k", "v", 1, 0) == 0;
}

} // namespace file_attributes
