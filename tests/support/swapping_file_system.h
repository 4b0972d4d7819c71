#pragma once

#include "common/file_ops.h"
#include "fs_fixture.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <cstdio>
#include <unistd.h>

#include <cerrno>

// Does what another user can do to a folder of theirs inside a tree that a
// walk goes through: at the chosen moment it moves the folder `folder` away
// to `moved_to` and puts a symbolic link to `outside` in its place, with the
// same name. The moment is the `reach`-th time (from 0) a walk reaches the
// folder: right before it opens or lists it as a folder, or right after it
// makes it. Every call is passed on to the real file system. Put in place
// with platform::ScopedOverride<fsops::FileSystem>.
class SwappingFileSystem : public fsops::FileSystem {
public:
    SwappingFileSystem(QString folder, QString outside, QString moved_to, int reach = 0)
        : m_folder(std::move(folder))
        , m_outside(std::move(outside))
        , m_moved_to(std::move(moved_to))
        , m_trigger(m_folder)
        , m_reach(reach)
    {
    }

    // Makes the moment the `reach`-th time a walk reaches the folder
    // `trigger` instead: the swap then takes a folder the walk has passed
    // on its way there.
    void swap_on_reaching(const QString& trigger) { m_trigger = trigger; }

    // Renames of `path` fail as between two file systems, so a move of it
    // copies and then removes.
    void put_on_another_device(const QString& path) { m_other_device = path; }

    bool swapped() const { return m_swapped; }

    int list_dir(const QByteArray& path, QList<fsops::DirEntry>& entries) override
    {
        reach_if(QFile::decodeName(path) == m_trigger);
        return FileSystem::list_dir(path, entries);
    }
    int open_file(const QByteArray& path, int flags, mode_t mode) override
    {
        reach_if((flags & O_DIRECTORY) && QFile::decodeName(path) == m_trigger);
        return FileSystem::open_file(path, flags, mode);
    }
    int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode) override
    {
        reach_if((flags & O_DIRECTORY) && fs_fixture::path_inside(folder_fd, name) == m_trigger);
        return FileSystem::open_at(folder_fd, name, flags, mode);
    }
    int make_dir(const QByteArray& path, mode_t mode) override
    {
        const int made = FileSystem::make_dir(path, mode);
        reach_if(made == 0 && QFile::decodeName(path) == m_trigger);
        return made;
    }
    int make_dir_at(int folder_fd, const QByteArray& name, mode_t mode) override
    {
        const int made = FileSystem::make_dir_at(folder_fd, name, mode);
        reach_if(made == 0 && fs_fixture::path_inside(folder_fd, name) == m_trigger);
        return made;
    }
    int rename(const QByteArray& from, const QByteArray& to, bool replace) override
    {
        if (!m_other_device.isEmpty() && QFile::decodeName(from) == m_other_device) {
            errno = EXDEV;
            return -1;
        }
        return FileSystem::rename(from, to, replace);
    }

private:
    void reach_if(bool reached)
    {
        if (!reached || m_swapped || m_reached++ != m_reach)
            return;
        m_swapped = ::rename(QFile::encodeName(m_folder).constData(), QFile::encodeName(m_moved_to).constData()) == 0
            && ::symlink(QFile::encodeName(m_outside).constData(), QFile::encodeName(m_folder).constData()) == 0;
    }

    QString m_folder;
    QString m_outside;
    QString m_moved_to;
    QString m_trigger;
    int m_reach;
    int m_reached = 0;
    bool m_swapped = false;
    QString m_other_device;
};
