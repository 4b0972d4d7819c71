/*
 * Makes and inspects files on disk for tests, through the fsops layer for some times and modes and
 * mostly through direct system calls for the rest. The snapshot helpers build on each other:
 * tree_state_named describes the map from tree_named, which recurses through add_tree_named and
 * takes contents from read_file_named. Snapshots tell untouched files from changed ones by
 * OLD_TIME, which write_old_file_named stamps on the files it makes.
 */
#include "fs_fixture.h"

#include "common/file_ops.h"

#include <QFile>
#include <QTest>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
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
    // The mask drops the file type bits: a regular file's 0100644 becomes 0644.
    return fsops::status(path)->st_mode & 07777;
}

void make_link(const QString& target, const QString& link_path)
{
    // A failed check returns from this helper, not from the test function that called it.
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
    // The root already ends in a slash, so "etc" inside it gives "/etc" and not "//etc".
    return (folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')) + QFile::decodeName(name);
}

void write_file_named(const QByteArray& path, const QByteArray& data)
{
    // The mode counts only when the file is created, and the umask narrows it; an existing file is
    // emptied but keeps its mode.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
    ::close(fd);
}

QByteArray read_file_named(const QByteArray& path)
{
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened reads as empty, just like one without contents.
    if (fd < 0)
        return data;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, got);
    ::close(fd);
    return data;
}

namespace {

// `folder` ends in "/", and `relative` is empty or ends in "/", so plain joining works: "/tmp/a/"
// with "b/" and the entry "c" reads "/tmp/a/b/c" and stores the key "b/c".
void add_tree_named(const QByteArray& folder, const QByteArray& relative, QMap<QByteArray, QByteArray>& tree)
{
    DIR* dir = ::opendir((folder + relative).constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = relative + name;
        struct stat st {};
        ::lstat((folder + path).constData(), &st);
        // The status comes from lstat, so a link to a folder is not descended into and a link
        // cycle cannot recurse for ever.
        if (S_ISDIR(st.st_mode)) {
            tree.insert(path + '/', QByteArray());
            add_tree_named(folder, path + '/', tree);
        } else {
            tree.insert(path, read_file_named(folder + path));
        }
    }
    ::closedir(dir);
}

} // namespace

QMap<QByteArray, QByteArray> tree_named(const QByteArray& folder)
{
    QMap<QByteArray, QByteArray> tree;
    add_tree_named(folder + '/', QByteArray(), tree);
    return tree;
}

void write_old_file_named(const QByteArray& path, const QByteArray& data)
{
    write_file_named(path, data);
    // Sets the mode exactly, whatever the umask or an earlier file left; the times come last
    // because writing would renew them.
    QCOMPARE(::chmod(path.constData(), 0644), 0);
    const timespec times[2] = {{OLD_TIME, 0}, {OLD_TIME, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
}

QMap<QByteArray, QByteArray> tree_state_named(const QByteArray& folder)
{
    QMap<QByteArray, QByteArray> entries;
    const QMap<QByteArray, QByteArray> tree = tree_named(folder);
    for (auto it = tree.constBegin(); it != tree.constEnd(); ++it) {
        const QByteArray& path = it.key();
        const QByteArray full = folder + '/' + path;
        if (path.endsWith('/')) {
            entries.insert(path, "folder");
            continue;
        }
        struct stat st {};
        if (::lstat(full.constData(), &st) != 0)
            qFatal("cannot stat %s", full.constData());
        // Links are told apart first, so a link named "x.tar" is shown by its target and not as an
        // archive.
        if (S_ISLNK(st.st_mode)) {
            char target[256] = {};
            const ssize_t length = ::readlink(full.constData(), target, sizeof target - 1);
            // readlink adds no terminator and returns -1 on failure, which becomes an empty target
            // here.
            entries.insert(path, "-> " + QByteArray(target, int(std::max<ssize_t>(length, 0))));
        } else if (path.endsWith(".tar") || path.endsWith(".zip")) {
            entries.insert(path, "archive");
        } else {
            entries.insert(path, QByteArray::number(st.st_mode & 07777, 8)
                                     + (st.st_mtim.tv_sec == OLD_TIME ? " old: " : " new: ") + it.value());
        }
    }
    return entries;
}

} // namespace fs_fixture
