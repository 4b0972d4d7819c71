#pragma once

#include "common/file_ops.h"
#include "fs_fixture.h"
#include "platform/service.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// A file system that fails one kind of call on paths containing a chosen
// text, with a chosen error, and passes everything else through (also_fail
// adds further such rules). Put in place for a scope with
// platform::ScopedOverride<fsops::FileSystem>. A failing "copy_data",
// matched on the destination's path, copies half of the data first, as a
// disk that fills up does.
class FailingFileSystem : public fsops::FileSystem {
public:
    FailingFileSystem(const QString& operation, const QString& path_part, int error = EACCES)
    {
        also_fail(operation, path_part, error);
    }

    void also_fail(const QString& operation, const QString& path_part, int error = EACCES)
    {
        m_rules.append({operation, path_part, error});
    }

    int failures() const { return m_failures; }

    int make_dir(const QByteArray& path, mode_t mode) override
    {
        return fails("make_dir", path) ? -1 : FileSystem::make_dir(path, mode);
    }
    int unlink(const QByteArray& path) override
    {
        return fails("unlink", path) ? -1 : FileSystem::unlink(path);
    }
    int rename(const QByteArray& from, const QByteArray& to, bool replace) override
    {
        return fails("rename", from) ? -1 : FileSystem::rename(from, to, replace);
    }
    int symlink(const QByteArray& target, const QByteArray& link_path) override
    {
        return fails("symlink", link_path) ? -1 : FileSystem::symlink(target, link_path);
    }
    int hard_link(const QByteArray& existing, const QByteArray& new_path) override
    {
        return fails("hard_link", new_path) ? -1 : FileSystem::hard_link(existing, new_path);
    }
    int set_times(const QByteArray& path, const timespec times[2]) override
    {
        return fails("set_times", path) ? -1 : FileSystem::set_times(path, times);
    }
    // The calls on an open file match the path it was opened under.
    int change_mode_of(int fd, mode_t mode) override
    {
        return fails("change_mode", path_of(fd)) ? -1 : FileSystem::change_mode_of(fd, mode);
    }
    int set_times_of(int fd, const timespec times[2]) override
    {
        return fails("set_times", path_of(fd)) ? -1 : FileSystem::set_times_of(fd, times);
    }
    int set_attribute(int fd, const QByteArray& name, const QByteArray& value) override
    {
        return fails("set_attribute", path_of(fd)) ? -1 : FileSystem::set_attribute(fd, name, value);
    }
    int remove_attribute(int fd, const QByteArray& name) override
    {
        return fails("remove_attribute", path_of(fd)) ? -1 : FileSystem::remove_attribute(fd, name);
    }
    int open_file(const QByteArray& path, int flags, mode_t mode) override
    {
        return fails("open_file", path) ? -1 : FileSystem::open_file(path, flags, mode);
    }
    int list_dir(const QByteArray& path, QList<fsops::DirEntry>& entries) override
    {
        return fails("list_dir", path) ? -1 : FileSystem::list_dir(path, entries);
    }
    // The calls relative to an open folder match the path of the entry.
    int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode) override
    {
        return fails("open_file", inside(folder_fd, name)) ? -1 : FileSystem::open_at(folder_fd, name, flags, mode);
    }
    int remove_at(int folder_fd, const QByteArray& name, int flags) override
    {
        const char* operation = (flags & AT_REMOVEDIR) ? "remove_dir" : "unlink";
        return fails(operation, inside(folder_fd, name)) ? -1 : FileSystem::remove_at(folder_fd, name, flags);
    }
    int rename_at(int folder_fd, const QByteArray& from, const QByteArray& to, bool replace) override
    {
        return fails("rename", inside(folder_fd, from)) ? -1 : FileSystem::rename_at(folder_fd, from, to, replace);
    }
    int make_dir_at(int folder_fd, const QByteArray& name, mode_t mode) override
    {
        return fails("make_dir", inside(folder_fd, name)) ? -1 : FileSystem::make_dir_at(folder_fd, name, mode);
    }
    // Matched on the new name.
    int hard_link_at(int from_folder_fd, const QByteArray& from, int to_folder_fd, const QByteArray& to) override
    {
        return fails("hard_link", inside(to_folder_fd, to)) ? -1
                                                             : FileSystem::hard_link_at(from_folder_fd, from, to_folder_fd, to);
    }
    int symlink_at(const QByteArray& target, int folder_fd, const QByteArray& name) override
    {
        return fails("symlink", inside(folder_fd, name)) ? -1 : FileSystem::symlink_at(target, folder_fd, name);
    }
    // Matched on the name the file would take.
    int link_open_file(int fd, int folder_fd, const QByteArray& name) override
    {
        return fails("link_open_file", inside(folder_fd, name)) ? -1 : FileSystem::link_open_file(fd, folder_fd, name);
    }
    int read_folder(int folder_fd, const EntryReader& take) override
    {
        return fails("list_dir", path_of(folder_fd)) ? -1 : FileSystem::read_folder(folder_fd, take);
    }
    // Matched on the path the file was opened under; nothing is written.
    int write_data(int fd, const void* data, size_t size) override
    {
        return fails("write_data", path_of(fd)) ? -1 : FileSystem::write_data(fd, data, size);
    }
    // Matched on the path the file was opened under; the descriptor is
    // closed all the same, as the system does.
    int close_file(int fd) override
    {
        if (!fails("close_file", path_of(fd)))
            return FileSystem::close_file(fd);
        const int failure = errno;
        FileSystem::close_file(fd);
        errno = failure;
        return -1;
    }
    int copy_data(int from_fd, int to_fd) override
    {
        const QByteArray to_path = path_of(to_fd);
        struct stat st;
        if (::fstat(from_fd, &st) != 0 || !fails_quietly("copy_data", to_path))
            return FileSystem::copy_data(from_fd, to_fd);
        QByteArray half(st.st_size / 2, Qt::Uninitialized);
        if (::read(from_fd, half.data(), size_t(half.size())) != half.size()
            || ::write(to_fd, half.constData(), size_t(half.size())) != half.size())
            return -1;
        return fails("copy_data", to_path) ? -1 : 0;
    }

private:
    static QByteArray path_of(int fd) { return QFile::encodeName(fs_fixture::path_of_descriptor(fd)); }
    static QByteArray inside(int folder_fd, const QByteArray& name)
    {
        return QFile::encodeName(fs_fixture::path_inside(folder_fd, name));
    }

    struct Rule {
        QString operation;
        QString path_part;
        int error;
    };

    const Rule* rule_for(const char* operation, const QByteArray& path) const
    {
        for (const Rule& rule : m_rules) {
            if (rule.operation == QLatin1String(operation) && QString::fromUtf8(path).contains(rule.path_part))
                return &rule;
        }
        return nullptr;
    }
    bool fails_quietly(const char* operation, const QByteArray& path) const { return rule_for(operation, path) != nullptr; }
    bool fails(const char* operation, const QByteArray& path)
    {
        const Rule* rule = rule_for(operation, path);
        if (!rule)
            return false;
        ++m_failures;
        errno = rule->error;
        return true;
    }

    QList<Rule> m_rules;
    int m_failures = 0;
};

// Puts a FailingFileSystem in place for its lifetime.
class ScopedFailure {
public:
    ScopedFailure(const QString& operation, const QString& path_part, int error = EACCES)
        : m_file_system(operation, path_part, error)
        , m_override(m_file_system)
    {
    }
    void also_fail(const QString& operation, const QString& path_part, int error = EACCES)
    {
        m_file_system.also_fail(operation, path_part, error);
    }
    int failures() const { return m_file_system.failures(); }

private:
    FailingFileSystem m_file_system;
    platform::ScopedOverride<fsops::FileSystem> m_override;
};

// `Base` on a file system that cannot make files without a name (O_TMPFILE):
// each file is begun under a temporary name.
template <class Base>
class WithoutUnnamedFiles : public Base {
public:
    using Base::Base;

    int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode) override
    {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return Base::open_at(folder_fd, name, flags, mode);
    }
};

using NoUnnamedFiles = WithoutUnnamedFiles<fsops::FileSystem>;
// Failing one kind of call as FailingFileSystem does.
using NoUnnamedFilesFailing = WithoutUnnamedFiles<FailingFileSystem>;
