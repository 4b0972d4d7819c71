#pragma once

#include "common/file_ops.h"
#include "platform/service.h"

#include <QByteArray>
#include <QString>

#include <cerrno>

// A file system that fails one kind of call on paths containing a chosen
// text, with a chosen error, and passes everything else through. Put in
// place for a scope with platform::ScopedOverride<fsops::FileSystem>.
class FailingFileSystem : public fsops::FileSystem {
public:
    FailingFileSystem(QString operation, QString path_part, int error = EACCES)
        : m_operation(std::move(operation))
        , m_path_part(std::move(path_part))
        , m_error(error)
    {
    }

    int failures() const { return m_failures; }

    int make_dir(const QByteArray& path, mode_t mode) override
    {
        return fails("make_dir", path) ? -1 : FileSystem::make_dir(path, mode);
    }
    int remove_dir(const QByteArray& path) override
    {
        return fails("remove_dir", path) ? -1 : FileSystem::remove_dir(path);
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
    int change_mode(const QByteArray& path, mode_t mode) override
    {
        return fails("change_mode", path) ? -1 : FileSystem::change_mode(path, mode);
    }
    int set_times(const QByteArray& path, const timespec times[2]) override
    {
        return fails("set_times", path) ? -1 : FileSystem::set_times(path, times);
    }
    int open_file(const QByteArray& path, int flags, mode_t mode) override
    {
        return fails("open_file", path) ? -1 : FileSystem::open_file(path, flags, mode);
    }
    int list_dir(const QByteArray& path, QList<fsops::DirEntry>& entries) override
    {
        return fails("list_dir", path) ? -1 : FileSystem::list_dir(path, entries);
    }

private:
    bool fails(const char* operation, const QByteArray& path)
    {
        if (m_operation != QLatin1String(operation) || !QString::fromUtf8(path).contains(m_path_part))
            return false;
        ++m_failures;
        errno = m_error;
        return true;
    }

    QString m_operation;
    QString m_path_part;
    int m_error;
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
    int failures() const { return m_file_system.failures(); }

private:
    FailingFileSystem m_file_system;
    platform::ScopedOverride<fsops::FileSystem> m_override;
};
