#include "views/file_views/file_view_actions.h"

#include "views/file_views/properties_dialog.h"
#include "views/prompter/ui_prompter.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QUrl>

#include <functional>
#include <map>

namespace {

void open_with_desktop(const QString& path)
{
    // The desktop's answer is not looked at: a file nothing opens simply
    // stays closed.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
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
        return QDir::homePath();
    return path_of(m_view->rootIndex());
}

QStringList FileViewActions::get_selected_paths() const
{
    const QModelIndexList indexes = view_selected_indexes();
    QStringList result;
    if (!m_view->model())
        return result;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid())
            continue;
        const QString path = path_of(index);
        if (!path.isEmpty() && !result.contains(path))
            result.append(path);
    }
    return result;
}

void FileViewActions::handle_mouse_press(QMouseEvent* event)
{
    const QModelIndex index = m_view->indexAt(event->position().toPoint());
    if (!index.isValid()) {
        m_view->clearSelection();
        m_view->setCurrentIndex(QModelIndex());
    }
    base_mouse_press(event);
}

void FileViewActions::handle_key_press(QKeyEvent* event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        m_view->selectAll();
        return;
    }
    base_key_press(event);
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
    // Each entry acts on the folder as it is once the menu has closed.
    std::map<QAction*, std::function<void(const QString&)>> actions;
    const auto add = [&](const char* text, std::function<void(const QString&)> run) {
        actions.emplace(menu.addAction(QString::fromLatin1(text)), std::move(run));
    };
    add("Open With..", [](const QString& folder) { open_with_desktop(folder); });
    add("Open in Console", [this](const QString& folder) { open_in_console(folder); });
    menu.addSeparator();
    add("Select All", [this](const QString&) { m_view->selectAll(); });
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
    std::map<QAction*, std::function<void()>> actions;
    const auto add = [&](const char* text, std::function<void()> run) {
        actions.emplace(menu.addAction(QString::fromLatin1(text)), std::move(run));
    };
    add("Open", [path] { open_with_desktop(path); });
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
    PropertiesDialog dialog(path, m_view);
    prompter().exec_dialog(dialog);
}
