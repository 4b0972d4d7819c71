#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// Folder totals by path, in the order the entries first arrived. Writing an
// existing path replaces its value in place; nothing is ever removed.
class FolderSizeCache {
public:
    struct Size {
        qint64 bytes = 0;
        QString text;
        friend bool operator==(const Size&, const Size&) = default;
    };
    struct Entry {
        QString path;
        Size size;
    };

    void insert(const QString& path, const Size& size);
    const Size* find(const QString& path) const;
    bool contains(const QString& path) const { return m_index.contains(path); }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<Entry>& entries() const { return m_entries; }

    // The cache file's form: one JSON object on one line, ASCII only,
    // {"/path": [1280, "1.2 KB"], ...} in the cache's order.
    QString to_json() const;

    // Reads the cache file's form, keeping the file's member order. A text
    // that is not a JSON object gives nothing and the reason in `error`;
    // members that are not [integer, text] are left out.
    static std::optional<FolderSizeCache> from_json(const QByteArray& json, QString* error);

private:
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};
