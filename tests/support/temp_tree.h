#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

// A temporary folder filled with a small tree of files for one test.
// Entries ending in "/" are folders; others are files with the given bytes.
class TempTree {
public:
    using Entry = QPair<QString, QByteArray>;

    TempTree();
    explicit TempTree(const QList<Entry>& entries);
    // Removes the tree, names that are not UTF-8 included.
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    bool is_valid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    // Absolute path of `relative` inside the tree.
    QString path(const QString& relative) const;

    void add(const QList<Entry>& entries);
    void write_file(const QString& relative, const QByteArray& bytes);
    void make_dir(const QString& relative);
    QByteArray read_file(const QString& relative) const;
    bool exists(const QString& relative) const;

    // Every entry below the root, sorted, folders with a trailing "/".
    QStringList listing() const;

private:
    QTemporaryDir m_dir;
};
