#include "views/file_views/file_view_actions.h"

#include "common/archives.h"
#include "common/file_ops.h"
#include "common/log.h"
#include "common/open_folder.h"
#include "common/paths.h"
#include "devices/thumbnail_file_system_model.h"
#include "platform/service.h"
#include "platform/text_error.h"
#include "platform/trash.h"
#include "platform/user_folders.h"
#include "views/dialogs/folder_selection_dialog.h"
#include "views/file_views/name_dialog.h"
#include "views/file_views/properties_dialog.h"
#include "views/file_views/trash_confirmation.h"
#include "views/main_window/file_manager_settings.h"
#include "views/operations/file_actions.h"
#include "views/operations/item_naming.h"
#include "views/operations/view_names.h"
#include "views/prompter/ui_prompter.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int TRASH_ATTEMPTS = 10;

// Whether `index` is `folder` or lies inside it; every index lies inside
// the invalid one, the top of the model.
bool lies_within(QModelIndex index, const QModelIndex& folder)
{
    for (;; index = index.parent()) {
        if (index == folder)
            return true;
        if (!index.isValid())
            return false;
    }
}

void open_with_desktop(const QString& path)
{
    // The desktop's answer is not looked at: a file nothing opens simply
    // stays closed.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void put_on_clipboard(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    auto* data = new QMimeData();
    data->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(data);
}

QString log_list(const QStringList& paths)
{
    QStringList quoted;
    for (const QString& path : paths)
        quoted.append(QLatin1Char('\'') + path + QLatin1Char('\''));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString error_text(const std::exception& error)
{
    if (const auto* file_error = dynamic_cast<const fsops::Error*>(&error))
        return file_error->text();
    return TextError::message_of(error);
}

// An entry of a folder being compressed: its name in the file system's
// bytes and as text, and whether it is a folder itself (not a link).
struct ArchivedEntry {
    QByteArray name;
    QString text;
    bool real_folder = false;
};

// The folders of a folder being compressed still to go into, and the
// member names' prefix inside it.
struct FolderToArchive {
    QList<ArchivedEntry> folders;
    qsizetype next = 0;
    QString prefix;
};

// The entries of `folder` into the archive: first its subfolders (in name
// order), then its regular files (in listing order). Links count as what
// they name. Gives the subfolders that are no links, to go into next.
FolderToArchive add_entries(archives::ZipWriter& writer, const fsops::OpenFolder& folder, const QString& prefix)
{
    QList<ArchivedEntry> folders;
    QList<ArchivedEntry> files;
    for (const fsops::FolderEntry& entry : folder.entries()) {
        struct stat st;
        try {
            st = folder.status(entry.name, fsops::FollowLink::Yes);
        } catch (const fsops::Error&) {
            continue;
        }
        const ArchivedEntry archived{entry.name, fsops::decode(entry.name), entry.kind == fsops::EntryKind::Folder};
        if (S_ISDIR(st.st_mode))
            folders.append(archived);
        else if (S_ISREG(st.st_mode))
            files.append(archived);
    }
    std::sort(folders.begin(), folders.end(),
              [](const ArchivedEntry& a, const ArchivedEntry& b) { return a.text < b.text; });
    for (const ArchivedEntry& entry : folders)
        writer.add_folder(folder, entry.name, prefix + entry.text);
    for (const ArchivedEntry& entry : files)
        writer.add_file(folder, entry.name, prefix + entry.text);
    folders.removeIf([](const ArchivedEntry& entry) { return !entry.real_folder; });
    return FolderToArchive{std::move(folders), 0, prefix};
}

// A folder's contents into the archive, level by level, then the same below
// each subfolder that is not a link. Each folder is entered from its parent
// without following a link, so one swapped for a link meanwhile is an error,
// never a way out; however deep the tree, the walk holds a bounded number of
// descriptors (fsops::FolderChain).
void add_folder_contents(archives::ZipWriter& writer, fsops::OpenFolder top)
{
    fsops::FolderChain chain(std::move(top));
    std::vector<FolderToArchive> levels;
    levels.push_back(add_entries(writer, chain.here(), QString()));
    while (!levels.empty()) {
        FolderToArchive& level = levels.back();
        if (level.next < level.folders.size()) {
            const ArchivedEntry& entry = level.folders.at(level.next++);
            const QString prefix = level.prefix + entry.text + QLatin1Char('/');
            chain.enter(entry.name);
            levels.push_back(add_entries(writer, chain.here(), prefix));
            continue;
        }
        levels.pop_back();
        if (!levels.empty())
            chain.leave();
    }
}

// Writes the archive under a temporary name beside it and gives it its own
// name only when it is complete and the name is still free, so an existing
// entry is never replaced or written through and no half archive is left
// behind.
void write_archive(const QString& item, const QString& archive)
{
    if (item_naming::is_taken(archive))
        throw fsops::Error::from_errno(EEXIST, archive);
    archives::ZipWriter writer(archive, fsops::ReplacePolicy::NeverReplace);
    if (fsops::is_dir(item))
        add_folder_contents(writer, fsops::OpenFolder::open(item));
    else
        writer.add_file(item, paths::basename(item));
    writer.close();
}

} // namespace

FileViewActions::FileViewActions(QAbstractItemView* view)
    : m_view(view)
{
}

void FileViewActions::init_actions()
{
    _cut_paths.clear();
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _undo_stack.clear();
    _redo_stack.clear();
}

QString FileViewActions::path_of(const QModelIndex& view_index) const
{
    QModelIndex index = view_index;
    const QAbstractItemModel* model = m_view->model();
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model)) {
        index = proxy->mapToSource(index);
        model = proxy->sourceModel();
    }
    if (const auto* files = qobject_cast<const QFileSystemModel*>(model))
        return files->filePath(index);
    return QString();
}

QString FileViewActions::get_current_path() const
{
    if (!m_view->model())
        return platform::home_dir();
    return path_of(m_view->rootIndex());
}

QStringList FileViewActions::get_selected_paths() const
{
    QStringList result;
    if (!m_view->model())
        return result;
    const QModelIndexList indexes = view_selected_indexes();
    // A row is reported once for each of its columns: its path is worked
    // out once, and each path is looked up in a set, so the cost stays in
    // step with the selection's size.
    QSet<QModelIndex> rows_seen;
    QSet<QString> paths_seen;
    rows_seen.reserve(indexes.size());
    // Only rows under the folder shown count: nothing outside it is seen.
    // Rows of one folder come one after another, so each folder's place is
    // worked out once for its run of rows.
    const QModelIndex root = m_view->rootIndex();
    QModelIndex last_parent;
    bool last_parent_shown = false;
    bool any_parent = false;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid())
            continue;
        const QModelIndex row = index.siblingAtColumn(0);
        if (rows_seen.contains(row))
            continue;
        rows_seen.insert(row);
        const QModelIndex parent = row.parent();
        if (!any_parent || parent != last_parent) {
            any_parent = true;
            last_parent = parent;
            last_parent_shown = lies_within(parent, root);
        }
        if (!last_parent_shown)
            continue;
        const QString path = path_of(row);
        if (path.isEmpty() || paths_seen.contains(path))
            continue;
        paths_seen.insert(path);
        result.append(path);
    }
    return result;
}

QStringList FileViewActions::chosen_items(const QString& path) const
{
    const QStringList selected = get_selected_paths();
    if (path.isEmpty() || selected.contains(path))
        return selected;
    return {path};
}

void FileViewActions::error_box(const QString& text)
{
    prompter().warning(m_view, QStringLiteral("Error"), text);
}

bool FileViewActions::holds(const QString& path, const QString& failure)
{
    if (view_names::can_hold(path))
        return true;
    error_box(failure + view_names::not_held(path).text());
    return false;
}

bool FileViewActions::acts_at(const QString& path, const QString& failure)
{
    try {
        view_names::require_held(path);
        item_naming::require_full_path(path);
    } catch (const fsops::Error& error) {
        error_box(failure + error.text());
        return false;
    }
    return true;
}

std::optional<QString> FileViewActions::path_inside(const QString& folder, const QString& name,
                                                    const QString& failure)
{
    try {
        const QString path = item_naming::inside(folder, name);
        view_names::require_held(path);
        return path;
    } catch (const fsops::Error& error) {
        error_box(failure + error.text());
        return std::nullopt;
    }
}

void FileViewActions::select_all()
{
    m_view->selectAll();
    if (!m_view->model())
        return;
    // Items the model leaves out cannot be selected: say so, rather than let
    // a Cut or Delete of "everything" leave them behind without a word.
    const qsizetype unshown = view_names::unshown_count(get_current_path());
    if (unshown > 0)
        emit_notice(view_names::unshown_notice(unshown));
}

// ---------------------------------------------------------------- events

void FileViewActions::put_back_selection() const
{
    if (auto* selection = qobject_cast<SetAsideSelectionModel*>(m_view->selectionModel()))
        selection->put_back();
}

void FileViewActions::forget_selection()
{
    QItemSelectionModel* selection = m_view->selectionModel();
    if (!selection)
        return;
    // The file views' selection model drops what it set aside as it is.
    selection->clear();
    // Also the anchor a Shift+click would extend a range from.
    m_view->setCurrentIndex(QModelIndex());
}

void FileViewActions::forget_selection_inside(const QModelIndex& folder)
{
    QItemSelectionModel* selection = m_view->selectionModel();
    if (!selection || !folder.isValid())
        return;
    if (auto* set_aside = qobject_cast<SetAsideSelectionModel*>(selection))
        set_aside->deselect_inside(folder);
    // Keys go on from the folder, which stays in sight; nothing is selected
    // by moving there.
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && lies_within(current.parent(), folder))
        selection->setCurrentIndex(folder.siblingAtColumn(current.column()), QItemSelectionModel::NoUpdate);
}

void FileViewActions::handle_mouse_press(QMouseEvent* event)
{
    const QModelIndex index = m_view->indexAt(event->position().toPoint());
    if (!index.isValid()) {
        // Cleared as a whole, with any part that was set aside.
        put_back_selection();
        m_view->clearSelection();
        m_view->setCurrentIndex(QModelIndex());
    }
    base_mouse_press(event);
}

void FileViewActions::handle_key_press(QKeyEvent* event)
{
    // Shift+Delete cuts wherever the platform's Cut keys leave it out, so
    // that it never deletes.
    const bool shift_delete = event->key() == Qt::Key_Delete && event->modifiers() == Qt::ShiftModifier;
    if (event->matches(QKeySequence::Copy)) {
        copy_to_clipboard();
    } else if (event->matches(QKeySequence::Cut) || shift_delete) {
        cut_to_clipboard();
    } else if (event->matches(QKeySequence::Paste)) {
        paste_files(get_current_path());
    } else if (event->matches(QKeySequence::SelectAll)) {
        select_all();
    } else if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->key() == Qt::Key_Delete) {
        delete_item();
    } else {
        base_key_press(event);
    }
}

void FileViewActions::handle_context_menu(QContextMenuEvent* event)
{
    const QModelIndex index = m_view->indexAt(event->pos());
    if (index.isValid()) {
        show_item_context_menu(index, event->globalPos());
        return;
    }
    show_empty_area_menu(event->globalPos());
}

void FileViewActions::show_empty_area_menu(const QPoint& global_pos)
{
    QMenu menu(m_view);
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    const bool has_urls = clipboard && clipboard->hasUrls();
    // Each entry acts on the folder as it is once the menu has closed.
    std::map<QAction*, std::function<void(const QString&)>> actions;
    const auto add = [&](const char* text, std::function<void(const QString&)> run) {
        QAction* action = menu.addAction(QString::fromLatin1(text));
        actions.emplace(action, std::move(run));
        return action;
    };
    add("New Folder", [this](const QString& folder) { create_new_folder(folder); });
    add("New File", [this](const QString& folder) { create_new_file(folder); });
    add("Open With..", [](const QString& folder) { open_with_desktop(folder); });
    add("Open in Console", [this](const QString& folder) { open_in_console(folder); });
    menu.addSeparator();
    add("Paste", [this](const QString& folder) { paste_files(folder); })->setEnabled(has_urls);
    menu.addSeparator();
    add("Select All", [this](const QString&) { select_all(); });
    menu.addSeparator();
    add("Properties", [this](const QString& folder) { show_properties(folder); });

    QAction* chosen = prompter().exec_menu(menu, global_pos);
    if (!m_view->model())
        return;
    const QString folder = path_of(m_view->rootIndex());
    const auto it = actions.find(chosen);
    if (it != actions.end())
        it->second(folder);
}

void FileViewActions::show_item_context_menu(const QModelIndex& index, const QPoint& global_pos)
{
    QMenu menu(m_view);
    const QString path = path_of(index);
    const QPersistentModelIndex item(index);
    std::map<QAction*, std::function<void()>> actions;
    const auto add = [&](const char* text, std::function<void()> run) {
        actions.emplace(menu.addAction(QString::fromLatin1(text)), std::move(run));
    };
    add("Open", [path] { open_with_desktop(path); });
    add("Cut", [this, path] { cut_to_clipboard(path); });
    add("Copy", [this, path] { copy_to_clipboard(path); });
    add("Move to...", [this, path] { move_file_to(path); });
    add("Copy to...", [this, path] { copy_file_to(path); });
    menu.addSeparator();
    add("Rename", [this, item] { rename_item(item); });
    add("Compress...", [this, path] { compress_item(path); });
    if (path.toLower().endsWith(QLatin1String(".zip")))
        add("Extract", [this, path] { extract_item(path); });
    add("Move to Trash", [this, path] { delete_item(path); });
    menu.addSeparator();
    add("Properties", [this, path] { show_properties(path); });

    QAction* chosen = prompter().exec_menu(menu, global_pos);
    const auto it = actions.find(chosen);
    if (it != actions.end())
        it->second();
}

void FileViewActions::open_in_console(const QString& path)
{
    emit_open_terminal(path);
}

void FileViewActions::show_properties(const QString& path)
{
    // Where no folder is shown (the drive list) there is nothing to describe,
    // nor where the item has gone meanwhile: no empty "File" in its place.
    const QString failure = QStringLiteral("Failed to show properties: ");
    if (!acts_at(path, failure))
        return;
    if (!fsops::lexists(path)) {
        error_box(failure + fsops::Error::from_errno(ENOENT, path).text());
        return;
    }
    PropertiesDialog dialog(path, m_view);
    prompter().exec_dialog(dialog);
}

// ---------------------------------------------------------------- clipboard

void FileViewActions::copy_to_clipboard(const QString& path)
{
    QStringList paths = get_selected_paths();
    if (paths.isEmpty() && !path.isEmpty()) {
        if (!holds(path, QStringLiteral("Failed to copy: ")))
            return;
        paths = {path};
    }
    _cut_paths.clear();
    put_on_clipboard(paths);
}

void FileViewActions::cut_to_clipboard(const QString& path)
{
    QStringList paths = get_selected_paths();
    if (paths.isEmpty() && !path.isEmpty()) {
        if (!holds(path, QStringLiteral("Failed to cut: ")))
            return;
        paths = {path};
    }
    _cut_paths = paths;
    put_on_clipboard(paths);
}

void FileViewActions::paste_files(const QString& target_folder)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls() || !acts_at(target_folder, QStringLiteral("Failed to paste: ")))
        return;
    QStringList sources;
    QStringList destinations;
    bool moved = false;
    // Looked up in sets, so a paste costs in step with the number of items.
    const QSet<QString> cut(_cut_paths.cbegin(), _cut_paths.cend());
    QSet<QString> moved_paths;
    const auto report = [this](const QString& name, const std::exception& error) {
        prompter().warning(m_view, QStringLiteral("Paste Error"),
                           QStringLiteral("Failed to paste ") + fsops::shown(name) + QStringLiteral(":\n")
                               + error_text(error));
    };
    for (const QUrl& url : data->urls()) {
        // The URL's bytes are the name: Qt's own reading would turn a name
        // that is not UTF-8 into another file's.
        QString source;
        try {
            source = view_names::local_path(url);
        } catch (const fsops::NameHoldsNul& refusal) {
            report(paths::basename(refusal.text()), refusal);
            continue;
        }
        if (source.isEmpty() || !fsops::exists(source))
            continue;
        const QString name = paths::basename(source);
        try {
            view_names::require_held(source);
            const QString destination = item_naming::paste_destination(target_folder, name);
            if (cut.contains(source)) {
                moved = true;
                file_actions::move_item(source, destination);
                moved_paths.insert(source);
            } else {
                file_actions::copy_item(source, destination);
            }
            sources.append(source);
            destinations.append(destination);
        } catch (const std::exception& error) {
            report(name, error);
        }
    }
    if (!moved_paths.isEmpty())
        _cut_paths.removeIf([&moved_paths](const QString& path) { return moved_paths.contains(path); });
    if (!sources.isEmpty())
        add_undo_action(UndoRecord::paste(moved, sources, destinations));
}

// ---------------------------------------------------------------- undo

void FileViewActions::add_undo_action(const UndoRecord& record)
{
    _undo_stack.append(record);
    _redo_stack.clear();
}

void FileViewActions::undo()
{
    if (_undo_stack.isEmpty())
        return;
    _redo_stack.append(_undo_stack.takeLast());
    perform_undo(_redo_stack.last());
}

void FileViewActions::redo()
{
    if (_redo_stack.isEmpty())
        return;
    _undo_stack.append(_redo_stack.takeLast());
    perform_redo(_undo_stack.last());
}

void FileViewActions::perform_undo(UndoRecord& record)
{
    if (const std::optional<QString> failure = ::perform_undo(record))
        dlog::warning(QStringLiteral("Undo failed: ") + *failure);
}

void FileViewActions::perform_redo(UndoRecord& record)
{
    if (const std::optional<QString> failure = ::perform_redo(record))
        dlog::warning(QStringLiteral("Redo failed: ") + *failure);
}

// ---------------------------------------------------------------- new items

void FileViewActions::create_new_folder(const QString& folder)
{
    const QString failure = QStringLiteral("Failed to create folder: ");
    if (!acts_at(folder, failure))
        return;
    const std::optional<QString> name = prompter().get_text(m_view, QStringLiteral("New Folder"), QStringLiteral("Name:"));
    if (!name || name->isEmpty())
        return;
    const std::optional<QString> new_path = path_inside(folder, *name, failure);
    if (!new_path)
        return;
    if (item_naming::is_taken(*new_path)) {
        error_box(QStringLiteral("Folder already exists."));
        return;
    }
    try {
        fsops::make_dirs(*new_path);
    } catch (const fsops::Error& error) {
        error_box(failure + error.text());
        return;
    }
    add_undo_action(UndoRecord::new_folder(*new_path));
}

void FileViewActions::create_new_file(const QString& folder)
{
    const QString failure = QStringLiteral("Failed to create file: ");
    if (!acts_at(folder, failure))
        return;
    NameDialog dialog(QStringLiteral("New File"), QStringLiteral("Name:"), QString(), QSize(400, 120), m_view);
    dialog.line_edit->setFocus();
    if (prompter().exec_dialog(dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.line_edit->text().trimmed();
    if (name.isEmpty())
        return;
    const std::optional<QString> new_path = path_inside(folder, name, failure);
    if (!new_path)
        return;
    if (item_naming::is_taken(*new_path)) {
        error_box(QStringLiteral("File already exists."));
        return;
    }
    // Created exclusively: something that appeared meanwhile is never
    // emptied.
    try {
        file_actions::create_file(*new_path);
    } catch (const fsops::Error& error) {
        error_box(failure + error.text());
        return;
    }
    add_undo_action(UndoRecord::new_file(*new_path));
}

void FileViewActions::rename_item(const QModelIndex& index)
{
    if (!m_view->model())
        return;
    const QString old_path = path_of(index);
    if (!holds(old_path, QStringLiteral("Failed to rename: ")))
        return;
    const QString old_name = paths::basename(old_path);
    const bool is_folder = fsops::is_dir(old_path);

    NameDialog dialog(QStringLiteral("Rename"), QStringLiteral("New Name:"), old_name, QSize(400, 100), m_view);
    const auto [base, extension] = paths::split_ext(old_name);
    if (!is_folder && !extension.isEmpty())
        dialog.line_edit->setSelection(0, int(base.size()));
    else
        dialog.line_edit->selectAll();
    dialog.line_edit->setFocus();
    if (prompter().exec_dialog(dialog) != QDialog::Accepted)
        return;

    const QString new_name = dialog.line_edit->text().trimmed();
    if (new_name.isEmpty() || new_name == old_name)
        return;
    const std::optional<QString> new_path =
        path_inside(paths::dirname(old_path), new_name, QStringLiteral("Failed to rename: "));
    if (!new_path)
        return;
    if (item_naming::is_taken(*new_path)) {
        error_box(QStringLiteral("A file or folder with that name already exists."));
        return;
    }
    try {
        fsops::rename(old_path, *new_path, fsops::ReplacePolicy::NeverReplace);
    } catch (const fsops::Error& error) {
        error_box(QStringLiteral("Failed to rename: ") + error.text());
        return;
    }
    add_undo_action(UndoRecord::rename(old_path, *new_path));
}

// ---------------------------------------------------------------- archives

void FileViewActions::compress_item(const QString& path)
{
    try {
        view_names::require_held(path);
        // The archive goes beside the item, never into the working folder.
        item_naming::require_full_path(path);
        write_archive(path, path + QStringLiteral(".zip"));
    } catch (const std::exception& error) {
        error_box(QStringLiteral("Failed to compress: ") + error_text(error));
    }
}

void FileViewActions::extract_item(const QString& archive_path)
{
    try {
        view_names::require_held(archive_path);
        const QString target = item_naming::extract_folder(archive_path);
        fsops::make_dirs(target);
        archives::extract_zip(archive_path, target);
        add_undo_action(UndoRecord::new_folder(target));
    } catch (const std::exception& error) {
        error_box(QStringLiteral("Failed to extract: ") + error_text(error));
    }
}

// ---------------------------------------------------------------- copy to, move to

void FileViewActions::copy_file_to(const QString& path)
{
    for_each_item_into_chosen_folder(path, QStringLiteral("Failed to copy "),
                                     [](const QString& item, const QString& destination) {
                                         file_actions::copy_item(
                                             item, item_naming::inside(destination, paths::basename(item)));
                                     });
}

void FileViewActions::move_file_to(const QString& path)
{
    for_each_item_into_chosen_folder(path, QStringLiteral("Failed to move "),
                                     [](const QString& item, const QString& destination) {
                                         file_actions::move_item(
                                             item, item_naming::inside(destination, paths::basename(item)));
                                     });
}

void FileViewActions::for_each_item_into_chosen_folder(
    const QString& path, const QString& failure,
    const std::function<void(const QString& item, const QString& destination)>& step)
{
    QStringList items;
    for (const QString& item : chosen_items(path)) {
        if (holds(item, failure + fsops::shown(paths::basename(item)) + QStringLiteral(": ")))
            items.append(item);
    }
    if (items.isEmpty())
        return;
    FolderSelectionDialog dialog(m_view, paths::dirname(items.first()));
    if (prompter().exec_dialog(dialog) != QDialog::Accepted)
        return;
    const QString destination = dialog.selected_path();
    if (destination.isEmpty())
        return;
    for (const QString& item : items) {
        try {
            // A typed text that is not a full path would be taken against the
            // program's own working folder, which the user never sees.
            item_naming::require_full_path(destination);
            view_names::require_held(destination);
            // Only into a folder that exists: a typed path that does not is
            // a mistake far more often than a new name for the item.
            if (!fsops::is_dir(destination))
                throw fsops::Error::from_errno(fsops::lexists(destination) ? ENOTDIR : ENOENT, destination);
            step(item, destination);
        } catch (const std::exception& error) {
            error_box(failure + paths::basename(item) + QStringLiteral(": ") + error_text(error));
        }
    }
}

// ---------------------------------------------------------------- trash

bool FileViewActions::send_to_trash(const QString& native_path)
{
    return platform::service<platform::Trash>().move_to_trash(native_path);
}

void FileViewActions::set_source_workers_paused(bool paused)
{
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(m_view->model());
    if (!proxy)
        return;
    if (auto* shared = qobject_cast<ThumbnailFileSystemModel*>(proxy->sourceModel()))
        shared->set_workers_paused(paused);
}

void FileViewActions::delete_item(const QString& path)
{
    if (m_trash_running)
        return;
    QStringList requested;
    for (const QString& item : chosen_items(path)) {
        if (holds(item, QStringLiteral("Failed to move to trash: ")))
            requested.append(item);
    }
    if (requested.isEmpty()) {
        dlog::info(QStringLiteral("No paths selected for deletion."));
        return;
    }
    dlog::debug(QStringLiteral("delete_item requested for paths: ") + log_list(requested));
    const QStringList unique = item_naming::outermost(requested);
    dlog::debug(QStringLiteral("delete_item unique paths to delete: ") + log_list(unique));

    std::unique_ptr<QSettings> settings(fm_settings::open());
    if (fm_settings::confirm_delete(*settings) && !trash_confirmation::ask(m_view, unique)) {
        dlog::info(QStringLiteral("Deletion cancelled by user."));
        return;
    }

    m_trash_running = true;
    set_source_workers_paused(true);
    // However the loop below ends, the workers run again afterwards.
    struct Resume {
        FileViewActions* actions;
        ~Resume()
        {
            dlog::debug(QStringLiteral("Resuming background workers..."));
            actions->set_source_workers_paused(false);
            actions->m_trash_running = false;
        }
    } resume{this};
    // A thumbnail or folder size already being computed runs to its end;
    // this short wait is all the room it gets.
    QCoreApplication::processEvents();
    QThread::msleep(100);

    for (const QString& item : unique) {
        dlog::debug(QStringLiteral("Processing path for deletion: ") + item);
        const QFileInfo info(item);
        if (!info.exists() && !info.isSymLink()) {
            dlog::warning(QStringLiteral("Path does not exist, skipping: ") + item);
            continue;
        }
        if (info.isFile()) {
            QFile probe(item);
            if (probe.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::ExistingOnly)) {
                probe.close();
                dlog::debug(QStringLiteral("Lock check: File ") + item + QStringLiteral(" seems accessible (writable)."));
            } else {
                dlog::warning(QStringLiteral("Lock check: File ") + item
                              + QStringLiteral(" appears locked or inaccessible. Error: ") + probe.errorString());
            }
        }
        const QString native = QDir::toNativeSeparators(item);
        bool trashed = false;
        for (int attempt = 1; attempt <= TRASH_ATTEMPTS; ++attempt) {
            const QString count = QString::number(attempt) + QLatin1Char('/') + QString::number(TRASH_ATTEMPTS);
            dlog::debug(QStringLiteral("Attempt ") + count + QStringLiteral(" to move to trash: ") + native);
            if (send_to_trash(native)) {
                dlog::info(QStringLiteral("Successfully moved to trash: ") + native);
                trashed = true;
                break;
            }
            dlog::warning(QStringLiteral("Failed to move to trash (attempt ") + count + QStringLiteral("): ") + native);
            const QFileInfo now(item);
            dlog::debug(QStringLiteral("FileInfo: isWritable=") + dlog::bool_text(now.isWritable())
                        + QStringLiteral(", isReadable=") + dlog::bool_text(now.isReadable())
                        + QStringLiteral(", isHidden=") + dlog::bool_text(now.isHidden()));
            QCoreApplication::processEvents();
            QThread::msleep(300);
        }
        if (!trashed) {
            dlog::error(QStringLiteral("Permanently failed to move to trash: ") + item);
            error_box(QStringLiteral("Failed to move to trash: ") + item);
        }
    }
}
