#include "fs_fixture.h"

#include "common/file_ops.h"

#include <QFile>
#include <QTest>

#include <unistd.h>

namespace fs_fixture {

void set_mtime(const QString& path, qint64 seconds)
{
    const timespec when{time_t(seconds), 0};
    fsops::set_times(path, when, when);
}

qint64 mtime_of(const QString& path)
{
    return qint64(fsops::status(path)->st_mtime);
}

qint64 atime_of(const QString& path)
{
    return qint64(fsops::status(path)->st_atime);
}

unsigned mode_of(const QString& path)
{
    return fsops::status(path)->st_mode & 07777;
}

void make_link(const QString& target, const QString& link_path)
{
    QVERIFY2(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link_path).constData()) == 0,
             qPrintable(link_path));
}

struct stat status_of(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return status;
}

struct stat link_status_of(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return status;
}

QString path_of_descriptor(int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

QString path_inside(int folder_fd, const QByteArray& name)
{
    const QString folder = path_of_descriptor(folder_fd);
    if (name.isEmpty())
        return folder;
    return (folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')) + QFile::decodeName(name);
}

} // namespace fs_fixture
