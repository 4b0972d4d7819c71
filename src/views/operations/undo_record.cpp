/*
 * Builds records of finished operations and plays them backwards or forwards. The factories stamp
 * what an operation made; undo compares those stamps with the disk before it deletes, and redo
 * renews them for what it makes again. Both run through guarded, which checks the record's paths
 * first and turns exceptions into the returned text.
 */
#include "views/operations/undo_record.h"

#include "common/file_ops.h"
#include "platform/text_error.h"
#include "views/operations/file_actions.h"
#include "views/operations/item_naming.h"

#include <cerrno>

namespace {

// What New Folder leaves, and what a redone folder record stands for.
ItemStamp empty_folder()
{
    ItemStamp stamp;
    // Equal to what stamp_item gives for a folder with nothing in it: a single entry under "", as
    // folders are stamped without size or time.
    stamp.insert(QString(), EntryStamp{'d', 0, 0});
    return stamp;
}

void remove_if_unchanged(const QString& path, const ItemStamp& made)
{
    // A missing item is a difference too, so undo reports it instead of passing over it.
    const QString difference = stamp_difference(path, made);
    if (!difference.isEmpty())
        throw fsops::Error(0, difference, path);
    file_actions::remove_item(path);
}

void undo(UndoRecord& record)
{
    switch (record.type) {
    case UndoRecord::Type::Rename:
        fsops::rename(record.new_path, record.old_path, fsops::ReplacePolicy::NeverReplace);
        break;
    case UndoRecord::Type::NewFolder:
    case UndoRecord::Type::NewFile:
        remove_if_unchanged(record.path, record.made.value(0));
        break;
    case UndoRecord::Type::Copy:
        // value(i) gives an empty stamp where none was recorded. That never equals the stamp of an
        // existing item, so such an item is kept.
        for (qsizetype i = 0; i < record.dest_paths.size(); ++i)
            remove_if_unchanged(record.dest_paths.at(i), record.made.value(i));
        break;
    case UndoRecord::Type::Move:
        // Needs src_paths to be as long as dest_paths. No stamp is compared, since the item is
        // moved back with whatever edits it has, not deleted.
        for (qsizetype i = 0; i < record.dest_paths.size(); ++i)
            file_actions::move_item(record.dest_paths.at(i), record.src_paths.at(i));
        break;
    }
}

void redo(UndoRecord& record)
{
    switch (record.type) {
    case UndoRecord::Type::Rename:
        fsops::rename(record.old_path, record.new_path, fsops::ReplacePolicy::NeverReplace);
        break;
    case UndoRecord::Type::NewFolder:
        // An existing folder counts as done; undo will still take it away
        // only while it is empty.
        fsops::make_dirs(record.path);
        // Stamping the disk here would take in whatever an already existing folder holds, and a
        // later undo would then delete it.
        record.made = {empty_folder()};
        break;
    case UndoRecord::Type::NewFile:
        file_actions::create_file(record.path);
        // The new file has its own modification time, so the old stamp would make the next undo
        // refuse it.
        record.made = {stamp_item(record.path)};
        break;
    case UndoRecord::Type::Copy:
        for (qsizetype i = 0; i < record.src_paths.size(); ++i) {
            file_actions::copy_item(record.src_paths.at(i), record.dest_paths.at(i));
            // Stamped straight after its copy, so when a later entry throws, the stamps of those
            // before it already match the disk.
            if (i < record.made.size())
                record.made[i] = stamp_item(record.dest_paths.at(i));
        }
        break;
    case UndoRecord::Type::Move:
        for (qsizetype i = 0; i < record.src_paths.size(); ++i)
            file_actions::move_item(record.src_paths.at(i), record.dest_paths.at(i));
        break;
    }
}

// A record is never taken against the program's working folder: each path
// it names is a full one.
void require_full_paths(const UndoRecord& record)
{
    for (const QStringList& listed : {QStringList{record.old_path, record.new_path, record.path}, record.src_paths,
                                      record.dest_paths}) {
        for (const QString& path : listed) {
            // Fields the record's type does not use are empty and are passed over.
            if (!path.isEmpty())
                item_naming::require_full_path(path);
        }
    }
}

template <class Step>
std::optional<QString> guarded(Step step, UndoRecord& record)
{
    try {
        // Comes before the step, so a relative path in a late entry stops the work before earlier
        // entries touch the disk.
        require_full_paths(record);
        step(record);
    } catch (const fsops::Error& error) {
        return error.text();
    } catch (const std::exception& error) {
        return TextError::message_of(error);
    }
    return std::nullopt;
}

} // namespace

UndoRecord UndoRecord::rename(const QString& old_path, const QString& new_path)
{
    UndoRecord record;
    record.type = Type::Rename;
    record.old_path = old_path;
    record.new_path = new_path;
    return record;
}

UndoRecord UndoRecord::made_item(Type type, const QString& path)
{
    UndoRecord record;
    record.type = type;
    record.path = path;
    // Reads the disk at this moment, so the item must be complete by now: anything written later
    // counts as a change and blocks the undo.
    record.made = {stamp_item(path)};
    return record;
}

UndoRecord UndoRecord::new_folder(const QString& path)
{
    return made_item(Type::NewFolder, path);
}

UndoRecord UndoRecord::new_file(const QString& path)
{
    return made_item(Type::NewFile, path);
}

UndoRecord UndoRecord::paste(bool moved, const QStringList& src_paths, const QStringList& dest_paths)
{
    UndoRecord record;
    record.type = moved ? Type::Move : Type::Copy;
    record.src_paths = src_paths;
    record.dest_paths = dest_paths;
    // Only copies are deleted by undo, so only they need stamps, taken once the paste is done.
    if (!moved) {
        for (const QString& dest : dest_paths)
            record.made.append(stamp_item(dest));
    }
    return record;
}

std::optional<QString> perform_undo(UndoRecord& record)
{
    return guarded(undo, record);
}

std::optional<QString> perform_redo(UndoRecord& record)
{
    return guarded(redo, record);
}
