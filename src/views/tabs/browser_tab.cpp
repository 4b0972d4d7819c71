#include "views/tabs/browser_tab.h"

#include "common/paths.h"
#include "views/file_views/file_icon_view.h"
#include "views/file_views/file_list_view.h"
#include "views/file_views/file_tree_view.h"
#include "views/models/dot_file_proxy_model.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QStackedWidget>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString DEVICE_PREFIX = QStringLiteral("wpd://");

} // namespace

BrowserTab::BrowserTab(QFileSystemModel* shared_model, SharedViewPrefs prefs, const QString& start_path,
                       QWidget* parent)
    : QWidget(parent)
    , model(shared_model)
    , view_prefs(std::move(prefs))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);

    proxy_model = new DotFileProxyModel(this);
    proxy_model->setSourceModel(model);

    tree = new FileTreeView();
    list_view = new FileListView();
    icon_view = new FileIconView();

    wpd_view = new QTreeView();
    wpd_view->setIconSize(QSize(32, 32));
    wpd_view->setAlternatingRowColors(true);
    wpd_view->setSortingEnabled(true);
    wpd_view->setContextMenuPolicy(Qt::CustomContextMenu);

    view_stack = new QStackedWidget();
    view_stack->addWidget(tree);
    view_stack->addWidget(list_view);
    view_stack->addWidget(icon_view);
    view_stack->addWidget(wpd_view);
    m_layout->addWidget(view_stack);

    tree->setModel(proxy_model);
    connect(tree, &QAbstractItemView::doubleClicked, this, &BrowserTab::on_double_click);
    connect(tree, &FileTreeView::open_terminal_requested, this, &BrowserTab::open_terminal_requested);
    list_view->setModel(proxy_model);
    connect(list_view, &QAbstractItemView::doubleClicked, this, &BrowserTab::on_double_click);
    connect(list_view, &FileListView::open_terminal_requested, this, &BrowserTab::open_terminal_requested);
    icon_view->setModel(proxy_model);
    connect(icon_view, &QAbstractItemView::doubleClicked, this, &BrowserTab::on_double_click);
    connect(icon_view, &FileIconView::open_terminal_requested, this, &BrowserTab::open_terminal_requested);

    tree->setColumnWidth(0, 420);
    tree->setColumnWidth(1, 100);

    if (!start_path.isEmpty() && QFileInfo::exists(start_path))
        navigate_to(start_path);
    else
        navigate_to(QDir::homePath());
}

bool BrowserTab::is_device_path(const QString& path)
{
    return path.startsWith(DEVICE_PREFIX);
}

void BrowserTab::navigate_to(const QString& requested)
{
    QString path = requested;
    const bool device = is_device_path(path);
    if (!device) {
        path = paths::normalize(path);
        if (!QFileInfo::exists(path))
            return;
    }

    if (history_index < 0 || history.at(history_index) != path) {
        history.erase(history.begin() + (history_index + 1), history.end());
        history.append(path);
        history_index = int(history.size()) - 1;
    }

    if (!device)
        proxy_model->setCurrentPath(path);
    update_view(path);
    Q_EMIT path_changed(path);
}

void BrowserTab::update_view(const QString& path)
{
    if (is_device_path(path)) {
        view_stack->setCurrentWidget(wpd_view);
        return;
    }

    model->setRootPath(path);
    const QModelIndex root = proxy_model->mapFromSource(model->index(path));
    const QString mode = view_prefs->mode_for(path);
    if (mode == QLatin1String("list"))
        show_in(list_view, root);
    else if (mode == QLatin1String("tile"))
        show_in(icon_view, root);
    else
        show_in(tree, root);
}

void BrowserTab::show_in(QAbstractItemView* view, const QModelIndex& root)
{
    view_stack->setCurrentWidget(view);
    view->setRootIndex(root);
}

void BrowserTab::go_back()
{
    if (history_index <= 0)
        return;
    --history_index;
    update_view(history.at(history_index));
    Q_EMIT path_changed(history.at(history_index));
}

void BrowserTab::go_forward()
{
    if (history_index >= history.size() - 1)
        return;
    ++history_index;
    update_view(history.at(history_index));
    Q_EMIT path_changed(history.at(history_index));
}

void BrowserTab::go_up()
{
    const QString current = get_current_path();
    if (is_device_path(current))
        navigate_to(current.left(current.lastIndexOf(QLatin1Char('/'))));
    else
        navigate_to(paths::dirname(current));
}

void BrowserTab::go_home()
{
    navigate_to(QDir::homePath());
}

QString BrowserTab::get_current_path() const
{
    if (!history.isEmpty() && history_index >= 0)
        return history.at(history_index);
    return QDir::homePath();
}

QWidget* BrowserTab::get_active_view() const
{
    return view_stack->currentWidget();
}

void BrowserTab::toggle_hidden_files(std::optional<bool> force_state)
{
    show_hidden_files = force_state.value_or(!show_hidden_files);
    proxy_model->setShowDotFiles(show_hidden_files);
}

void BrowserTab::copy_to_clipboard(const QString& path)
{
    if (auto* view = dynamic_cast<FileViewActions*>(get_active_view()))
        view->copy_to_clipboard(path);
}

void BrowserTab::paste_files(const QString& path)
{
    if (auto* view = dynamic_cast<FileViewActions*>(get_active_view()))
        view->paste_files(path);
}

void BrowserTab::shutdown()
{
    // The tab's own background work belongs to its device view; local
    // folders are served by the shared model, which the window stops.
}

void BrowserTab::on_double_click(const QModelIndex& index)
{
    const QString path = model->filePath(proxy_model->mapToSource(index));
    if (QFileInfo(path).isDir())
        navigate_to(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
