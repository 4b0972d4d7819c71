#pragma once

#include <QMap>
#include <QString>

#include <optional>

// What an operation left on disk at a path, so that its undo can tell
// whether the user has changed it since: every entry of the item (the item
// itself under "", the rest by their paths relative to it), never following
// a link, with its kind, and for files and links their size and
// modification time.
struct EntryStamp {
    char kind = '?'; // 'f' file, 'd' folder, 'l' link, 'o' other
    qint64 size = 0;
    qint64 mtime_ns = 0;

    friend bool operator==(const EntryStamp&, const EntryStamp&) = default;
};

using ItemStamp = QMap<QString, EntryStamp>;

// An empty stamp when nothing stands at `path`.
ItemStamp stamp_item(const QString& path);

// Why `path` no longer matches `made` (gone, or changed), or an empty text
// when it still does.
QString stamp_difference(const QString& path, const ItemStamp& made);
