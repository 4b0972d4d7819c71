#pragma once

#include "views/operations/item_stamp.h"

#include <QList>
#include <QStringList>

#include <optional>

// One operation of a file view that can be taken back and done again.
struct UndoRecord {
    enum class Type { Rename, NewFolder, NewFile, Copy, Move };

    Type type = Type::Rename;
    // Rename: the item's path before and after.
    QString old_path;
    QString new_path;
    // NewFolder and NewFile: what was made.
    QString path;
    // Copy and Move: entry i of dest_paths is the copy, or the moved item,
    // of entry i of src_paths.
    QStringList src_paths;
    QStringList dest_paths;
    // What the operation left at each path it made (`path`, or each of
    // dest_paths for a copy), so that undo removes only what the user has
    // not changed since.
    QList<ItemStamp> made;

    static UndoRecord rename(const QString& old_path, const QString& new_path);
    // A folder made empty, or filled by an extraction: `made` is taken now.
    static UndoRecord new_folder(const QString& path);
    static UndoRecord new_file(const QString& path);
    static UndoRecord paste(bool moved, const QStringList& src_paths, const QStringList& dest_paths);

private:
    // A record of one item made at `path`, as it stands now.
    static UndoRecord made_item(Type type, const QString& path);
};

// The file-system work of taking a record back, or of doing it again. Both
// stop at the first failure (what was done for earlier entries stays done)
// and return its text; nothing is ever replaced, and undo removes an item
// only while it is as the operation left it.
std::optional<QString> perform_undo(UndoRecord& record);
std::optional<QString> perform_redo(UndoRecord& record);
