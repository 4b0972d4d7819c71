#pragma once

#include "common/name_text.h"
#include "fs_fixture.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

// The mounts of this process from now on are its own, and none of them
// reaches the system's: what a test mounts goes with the process however
// that ends. False where the process has no right to.
inline bool private_mounts()
{
    static const bool own = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
}

// A file system of `bytes` (tmpfs) mounted over an empty folder, such as a
// TempTree's root, for as long as it lives: a full disk that is real, down
// to the last block. It is mounted in a mount namespace of this process's
// own, so it goes with the process however that ends. Mounting needs the
// right to (root, as in CI): mounted() says whether it could, and a test
// skips without.
class SmallFileSystem {
public:
    SmallFileSystem(const QString& folder, qint64 bytes)
        : m_folder(fsops::encode(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(bytes);
        m_mounted = private_mounts()
            && ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }

    // The bytes still free, in whole blocks.
    qint64 free_bytes() const
    {
        const struct statvfs st = status();
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    }
    // The unit in which files take room.
    qint64 block_size() const { return qint64(status().f_frsize); }

    // Fills the file system with the file "filler" until `free` bytes,
    // rounded down to whole blocks, are left; false when they were not
    // there to begin with.
    bool leave_free(qint64 free)
    {
        const qint64 taken = free_bytes() - free;
        if (taken < 0)
            return false;
        fs_fixture::write_file_named(m_folder + "/filler", QByteArray(taken, '\0'));
        return free_bytes() <= free;
    }

    // Fills the file system until it has room for one block less than
    // `bytes` take.
    bool leave_one_block_short_of(qint64 bytes)
    {
        const qint64 block = block_size();
        return leave_free((bytes + block - 1) / block * block - block);
    }

private:
    struct statvfs status() const
    {
        struct statvfs st {};
        ::statvfs(m_folder.constData(), &st);
        return st;
    }

    QByteArray m_folder;
    bool m_mounted = false;
};

// The file or folder `source` bind-mounted over `target` for as long as it
// lives (as a container gets /etc/hosts), in the process's own mounts.
class BindMount {
public:
    BindMount(const QString& source, const QString& target)
        : m_target(fsops::encode(target))
    {
        m_mounted = private_mounts()
            && ::mount(fsops::encode(source).constData(), m_target.constData(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount()
    {
        if (m_mounted)
            ::umount2(m_target.constData(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return m_mounted; }

private:
    QByteArray m_target;
    bool m_mounted = false;
};

// Skips the test unless the small file system `disk` could be mounted.
#define SKIP_UNLESS_MOUNTED(disk)                                                                                      \
    do {                                                                                                               \
        if (!(disk).mounted())                                                                                         \
            QSKIP("no right to mount a small file system here");                                                       \
    } while (false)

// Text of 16 letters drawn at random from `seed`: it packs to about half its
// size, and a gzip stream of it ends with a last piece of some 14 KB,
// written only as the stream is finished.
inline QByteArray packable_text(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray text(size, Qt::Uninitialized);
    for (char& c : text)
        c = char('a' + random.bounded(16));
    return text;
}
