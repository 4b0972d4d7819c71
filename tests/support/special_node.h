#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <optional>

// Special files made at a chosen path, to stand where a command expects a
// file. The devices are private nodes with the numbers of the system's
// /dev/null and /dev/zero, both of which drop what is written, so a command
// that wrongly wrote one writes nowhere; making them needs root and a file
// system that allows device nodes.
namespace special_node {

enum class Kind { NullDevice, OtherDevice, NamedPipe };

inline const char* name_of(Kind kind)
{
    switch (kind) {
    case Kind::NullDevice: return "the null device";
    case Kind::OtherDevice: return "another device";
    case Kind::NamedPipe: return "a named pipe";
    }
    return "";
}

// False when it cannot be made here.
inline bool make(const QString& path, Kind kind)
{
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case Kind::NullDevice: return ::mknod(name.constData(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    case Kind::OtherDevice: return ::mknod(name.constData(), S_IFCHR | 0666, ::makedev(1, 5)) == 0;
    case Kind::NamedPipe: return ::mkfifo(name.constData(), 0666) == 0;
    }
    return false;
}

// What stands at `path`, not followed: its inode, type, mode and numbers,
// to show that a node is still the very node it was.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    dev_t numbers = 0;
    bool operator==(const Identity&) const = default;
};

inline std::optional<Identity> identity_of(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_mode, st.st_rdev};
}

} // namespace special_node
