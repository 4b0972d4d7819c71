/*
 * Builds a small tree of files in a temporary folder and reads it back for a test to check.
 * Callers name entries relative to the root, and path() turns those names into absolute ones for
 * the writing and reading methods. The destructor body removes the tree first, and m_dir's own
 * removal follows when that member is destroyed.
 */
#include "temp_tree.h"

#include "common/file_ops.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <exception>

TempTree::TempTree() = default;

TempTree::TempTree(const QList<Entry>& entries)
{
    add(entries);
}

TempTree::~TempTree()
{
    // Qt's removal cannot reach a name that is not UTF-8 (a lossy twin's
    // original); the program's own can. What is left, Qt's removal tries.
    if (!m_dir.isValid())
        return;
    try {
        // An exception leaving a destructor would end the test program, so a failed removal is
        // swallowed.
        fsops::remove_tree(m_dir.path());
    } catch (const std::exception&) {
    }
}

QString TempTree::path(const QString& relative) const
{
    return relative.isEmpty() ? root() : root() + QLatin1Char('/') + relative;
}

void TempTree::add(const QList<Entry>& entries)
{
    for (const Entry& entry : entries) {
        if (entry.first.endsWith(QLatin1Char('/')))
            make_dir(entry.first);
        else
            write_file(entry.first, entry.second);
    }
}

void TempTree::write_file(const QString& relative, const QByteArray& bytes)
{
    const QString full = path(relative);
    // QFile makes no folders, so the parents come first: "a/b/c.txt" needs no "a/" entry before
    // it.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("TempTree: cannot write %s", qPrintable(full));
    file.write(bytes);
}

void TempTree::make_dir(const QString& relative)
{
    QDir().mkpath(path(relative));
}

QByteArray TempTree::read_file(const QString& relative) const
{
    QFile file(path(relative));
    // A file that cannot be opened reads as empty, just like an empty one; exists() tells them
    // apart.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool TempTree::exists(const QString& relative) const
{
    // QFileInfo::exists() follows links, so a link whose target is gone counts only through the
    // second test.
    return QFileInfo(path(relative)).exists() || QFileInfo(path(relative)).isSymLink();
}

QStringList TempTree::listing() const
{
    QStringList entries;
    QDirIterator it(root(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root());
    while (it.hasNext()) {
        it.next();
        QString relative = base.relativeFilePath(it.filePath());
        // A link to a folder gets no slash, and the iterator does not descend into it.
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
            relative += QLatin1Char('/');
        entries.append(relative);
    }
    entries.sort();
    return entries;
}
