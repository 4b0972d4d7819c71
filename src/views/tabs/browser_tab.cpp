/*
 * Keeps one folder on screen and moves between folders, local or on a device. navigate_to resolves
 * a request to a full path, records it in the history and hands it to update_view, which picks the
 * view and points it at the folder; back and forward only move the history index and call
 * update_view themselves. The local views share one filter model over the window's file-system
 * model, while the device view has its own model and proxy. Device files come through a worker
 * thread: start_transfer prepares dialog and thread, the caller connects the result handlers, then
 * starts the thread.
 */
#include "views/tabs/browser_tab.h"

#include "common/file_ops.h"
#include "common/log.h"
#include "common/paths.h"
#include "devices/wpd_copy_thread.h"
#include "devices/wpd_file_system_model.h"
#include "devices/wpd_sort_filter_proxy_model.h"
#include "platform/user_folders.h"
#include "views/dialogs/folder_selection_dialog.h"
#include "views/file_views/file_icon_view.h"
#include "views/file_views/file_list_view.h"
#include "views/file_views/file_tree_view.h"
#include "views/models/dot_file_proxy_model.h"
#include "views/operations/folder_text.h"
#include "views/operations/view_names.h"
#include "views/prompter/ui_prompter.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QProgressDialog>
#include <QStackedWidget>
#include <QStandardItem>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>

// One device file transfer: its own busy dialog and copy thread, and whether
// the user cancelled it. Its result handlers act on these alone, so a later
// transfer never disturbs an earlier one still running.
struct BrowserTab::Transfer {
    // Neither object is owned here. The pointers turn null when the dialog or thread is deleted,
    // so the handlers test them before use.
    QPointer<QProgressDialog> dialog;
    QPointer<WPDCopyThread> thread;
    // Set by the dialog's Cancel button. The thread is not stopped by it; the result handlers read
    // the flag and drop the outcome.
    bool cancelled = false;
};

BrowserTab::BrowserTab(QFileSystemModel* shared_model, SharedViewPrefs prefs, const QString& start_path,
                       QWidget* parent)
    : QWidget(parent)
    , model(shared_model)
    , view_prefs(std::move(prefs))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);

    proxy_model = new DotFileProxyModel(this);
    // The tab filters through a proxy of its own, so its hidden-files switch leaves other tabs on
    // the shared model alone.
    proxy_model->setSourceModel(model);

    tree = new FileTreeView();
    list_view = new FileListView();
    icon_view = new FileIconView();

    wpd_view = new QTreeView();
    wpd_model = std::make_unique<WPDFileSystemModel>();
    wpd_proxy_model = new WPDSortFilterProxyModel(this);
    wpd_proxy_model->setSourceModel(wpd_model.get());
    wpd_view->setModel(wpd_proxy_model);
    wpd_view->setColumnWidth(0, 420);
    wpd_view->setColumnWidth(1, 100);
    connect(wpd_view, &QAbstractItemView::doubleClicked, this, &BrowserTab::on_wpd_double_click);
    wpd_view->setIconSize(QSize(32, 32));
    wpd_view->setAlternatingRowColors(true);
    // The window's dark theme leaves the toolkit's light alternate colour
    // in place, under which its white text cannot be read.
    wpd_view->setStyleSheet(QStringLiteral("QTreeView { alternate-background-color: #252525; }"));
    wpd_view->setSortingEnabled(true);
    wpd_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(wpd_view, &QWidget::customContextMenuRequested, this, &BrowserTab::on_wpd_context_menu);

    // The four views are made without a parent; the stack takes ownership as they are added, and
    // the layout places the stack in the tab.
    view_stack = new QStackedWidget();
    view_stack->addWidget(tree);
    view_stack->addWidget(list_view);
    view_stack->addWidget(icon_view);
    view_stack->addWidget(wpd_view);
    m_layout->addWidget(view_stack);
    notice = new QLabel();
    notice->setWordWrap(true);
    notice->setContentsMargins(6, 3, 6, 3);
    notice->hide();
    m_layout->addWidget(notice);

    tree->setModel(proxy_model);
    connect(tree, &QAbstractItemView::doubleClicked, this, &BrowserTab::on_double_click);
    connect(tree, &FileTreeView::open_terminal_requested, this, &BrowserTab::open_terminal_requested);
    connect(tree, &FileTreeView::notice_posted, this, &BrowserTab::show_notice);
    list_view->setModel(proxy_model);
    connect(list_view, &QAbstractItemView::doubleClicked, this, &BrowserTab::on_double_click);
    connect(list_view, &FileListView::open_terminal_requested, this, &BrowserTab::open_terminal_requested);
    connect(list_view, &FileListView::notice_posted, this, &BrowserTab::show_notice);
    icon_view->setModel(proxy_model);
    connect(icon_view, &QAbstractItemView::doubleClicked, this, &BrowserTab::on_double_click);
    connect(icon_view, &FileIconView::open_terminal_requested, this, &BrowserTab::open_terminal_requested);
    connect(icon_view, &FileIconView::notice_posted, this, &BrowserTab::show_notice);

    // Widths are set after the model, since a header without columns ignores them.
    tree->setColumnWidth(0, 420);
    tree->setColumnWidth(1, 100);

    // Before its first folder the tab stands at home: a relative start
    // (saved by an older run) is read there.
    const QString start = start_path.isEmpty() ? QString() : full_path(start_path);
    // Checked here because navigate_to just returns on a folder it cannot show, which would leave
    // a new tab with an empty history and no folder. A start that is missing or cannot be held
    // falls back to home.
    if (!start.isEmpty() && view_names::can_hold(start) && QFileInfo::exists(start))
        navigate_to(start);
    else
        navigate_to(platform::home_dir());
}

BrowserTab::~BrowserTab()
{
    // Covers a tab destroyed without shutdown() as well. A thread left running would outlive the
    // tab, as it has no parent; waiting on one that has already finished returns at once.
    for (const QPointer<WPDCopyThread>& thread : std::as_const(m_copy_threads)) {
        if (thread) {
            thread->stop();
            thread->wait();
        }
    }
    // The device view goes before its model does.
    wpd_view->setModel(nullptr);
    // The model is a member and is destroyed before the base class deletes the child proxy, so the
    // proxy has to let go of it first.
    wpd_proxy_model->setSourceModel(nullptr);
}

bool BrowserTab::is_device_path(const QString& path)
{
    return folder_text::is_device_path(path);
}

QString BrowserTab::full_path(const QString& text) const
{
    return folder_text::full_path(text, get_current_path());
}

void BrowserTab::navigate_to(const QString& requested)
{
    // The raw text is tested before it is resolved, so that a refusal leaves the history untouched
    // and no signal is sent.
    if (!is_device_path(requested) && refuses(requested))
        return;
    const QString path = full_path(requested);
    if (path.isEmpty())
        return;
    const bool device = is_device_path(path);
    // Only local folders are looked up on disk. A device path is accepted unchecked, as the local
    // file system knows nothing of it.
    if (!device && !QFileInfo::exists(path))
        return;

    // Going somewhere new drops the forward part of the history: with A, B, C and index 0, a visit
    // to D erases from position 1 and leaves A, D with index 1. Before the first visit the index
    // is -1, so the erase starts at 0 on an empty list. Asking for the folder already shown adds
    // nothing and keeps the forward part.
    if (history_index < 0 || history.at(history_index) != path) {
        history.erase(history.begin() + (history_index + 1), history.end());
        history.append(path);
        history_index = int(history.size()) - 1;
    }

    // Done before update_view, which maps the folder's index through this proxy.
    if (!device)
        proxy_model->setCurrentPath(path);
    update_view(path);
    // Sent also when the folder was already the current one, so listeners may get the same path
    // twice in a row.
    Q_EMIT path_changed(path);
}

// Shows a folder without touching the history or sending path_changed; its callers do both. The
// refusal test is repeated here because back and forward come in without passing through
// navigate_to.
void BrowserTab::update_view(const QString& requested)
{
    if (!is_device_path(requested) && refuses(requested))
        return;
    const QString path = full_path(requested);
    if (path.isEmpty())
        return;
    // Cleared before the view is pointed at the folder, so a notice posted while that happens
    // stays visible. A refused request returns earlier and keeps its own notice.
    notice->hide();
    notice->clear();
    if (is_device_path(path)) {
        view_stack->setCurrentWidget(wpd_view);
        wpd_model->setPath(path);
        return;
    }

    // The root is set first so that the model loads and watches the folder. The views sit on the
    // proxy, so the source index must be mapped before one of them can use it.
    model->setRootPath(path);
    const QModelIndex root = proxy_model->mapFromSource(model->index(path));
    // Looked up again at each update, so a changed preference takes effect the next time this
    // runs. Any mode other than "list" and "tile" gives the tree.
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
    // A view that comes back in place of another starts afresh also in the
    // folder it showed last: what was selected there belongs to an earlier
    // visit. A view re-rooted forgets its selection itself.
    if (view_stack->currentWidget() != view) {
        // The selection calls belong to a separate interface, reached by a cast because the
        // parameter is a plain item view.
        if (auto* actions = dynamic_cast<FileViewActions*>(view))
            actions->forget_selection();
    }
    view_stack->setCurrentWidget(view);
    view->setRootIndex(root);
}

void BrowserTab::show_notice(const QString& text)
{
    notice->setText(text);
    notice->show();
}

// Not a mere test: a refusal also posts the notice, so callers need only return.
bool BrowserTab::refuses(const QString& path)
{
    // Qt's file-system model would show another folder in its place.
    if (view_names::can_hold(path))
        return false;
    show_notice(view_names::cannot_show(path));
    return true;
}

void BrowserTab::go_back()
{
    if (history_index <= 0)
        return;
    // update_view is used instead of navigate_to, which would cut off the entries ahead and make
    // going forward impossible.
    --history_index;
    update_view(history.at(history_index));
    Q_EMIT path_changed(history.at(history_index));
}

void BrowserTab::go_forward()
{
    // Also covers an empty history: the size is signed, so -1 is compared with -1 and nothing is
    // indexed.
    if (history_index >= history.size() - 1)
        return;
    ++history_index;
    update_view(history.at(history_index));
    Q_EMIT path_changed(history.at(history_index));
}

// The two dots are resolved against the current folder by full_path. The parent is a new visit in
// the history, so going back returns to the child.
void BrowserTab::go_up()
{
    // Above a device's top folder there is nothing to go to.
    navigate_to(QStringLiteral(".."));
}

void BrowserTab::go_home()
{
    navigate_to(platform::home_dir());
}

// Also the base that full_path reads relative text in. With no history yet it answers home, so
// callers need not handle an empty path.
QString BrowserTab::get_current_path() const
{
    if (!history.isEmpty() && history_index >= 0)
        return history.at(history_index);
    return platform::home_dir();
}

QWidget* BrowserTab::get_active_view() const
{
    return view_stack->currentWidget();
}

void BrowserTab::toggle_hidden_files(std::optional<bool> force_state)
{
    // Without an argument the switch flips; with one it takes that value, so repeating the same
    // call changes nothing.
    show_hidden_files = force_state.value_or(!show_hidden_files);
    proxy_model->setShowDotFiles(show_hidden_files);
}

void BrowserTab::copy_to_clipboard(const QString& path)
{
    // The cast gives null for the device view, a plain tree view, and the request is then dropped.
    // paste_files works the same way.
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
    // Local folders are served by the shared model, which the window stops.
    wpd_model->shutdown();
    // A copy is ended rather than waited for: its script may wait a minute
    // for a file that never comes.
    for (const QPointer<WPDCopyThread>& thread : std::as_const(m_copy_threads)) {
        // A finished thread may still be in the list until its deferred deletion runs; it needs no
        // stopping.
        if (thread && thread->isRunning()) {
            // The order matters: waiting without stopping first would block the window for as long
            // as the copy takes.
            thread->stop();
            thread->wait();
        }
    }
    m_copy_threads.removeAll(nullptr);
}

void BrowserTab::on_double_click(const QModelIndex& index)
{
    // The index comes from a view on the proxy, whose rows differ from the model's once files are
    // filtered out, so it is mapped back before the path is read.
    const QString path = model->filePath(proxy_model->mapToSource(index));
    if (QFileInfo(path).isDir())
        navigate_to(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// The item for a proxy index in any column. Name and data are read from column 0, so a click on
// another column still finds the right row. Null when the index maps to nothing.
QStandardItem* BrowserTab::wpd_item_at(const QModelIndex& proxy_index) const
{
    const QModelIndex source = wpd_proxy_model->mapToSource(proxy_index);
    if (!source.isValid())
        return nullptr;
    return wpd_model->itemFromIndex(source.siblingAtColumn(0));
}

void BrowserTab::on_wpd_double_click(const QModelIndex& index)
{
    QStandardItem* item = wpd_item_at(index);
    if (!item)
        return;
    // Handled before the folder flag, so that the parent row climbs through go_up instead of being
    // joined to the path as a name.
    if (item->text() == QLatin1String("..")) {
        go_up();
        return;
    }
    if (item->data(Qt::UserRole).toBool())
        navigate_to(get_current_path() + QLatin1Char('/') + item->text());
    else
        open_wpd_file(item->text());
}

void BrowserTab::on_wpd_context_menu(const QPoint& pos)
{
    const QModelIndex index = wpd_view->indexAt(pos);
    if (!index.isValid())
        return;
    QStandardItem* item = wpd_item_at(index);
    if (!item)
        return;
    // A listing may rebuild the rows while the menu is open.
    const QPersistentModelIndex row(item->index());
    QMenu menu(this);
    QAction* copy_action = menu.addAction(QStringLiteral("Copy to PC..."));
    // The position is in viewport coordinates, as scroll areas report it, so the viewport does the
    // mapping and not the view, whose header would shift it.
    QAction* chosen = prompter().exec_menu(menu, wpd_view->viewport()->mapToGlobal(pos));
    // The item is looked up anew from the persistent index, since the earlier pointer may dangle
    // after a rebuild. The index turns invalid if the row is gone, and the copy is then skipped. A
    // dismissed menu gives null, which never equals the action.
    if (chosen == copy_action && row.isValid())
        copy_wpd_to_pc(wpd_model->itemFromIndex(row));
}

void BrowserTab::copy_wpd_to_pc(QStandardItem* item)
{
    // Read before the folder dialog opens: events run while it is up, and a new listing could
    // delete the item.
    const QString full_name = item->data(WPDFileSystemModel::FULL_NAME_ROLE).toString();
    const QString filename = full_name.isEmpty() ? item->text() : full_name;
    FolderSelectionDialog dialog(this, platform::home_dir());
    if (prompter().exec_dialog(dialog) != QDialog::Accepted)
        return;
    const QString target = dialog.selected_path();
    // An empty choice starts no transfer even though the dialog was accepted.
    if (!target.isEmpty())
        perform_wpd_copy_to_pc(filename, target);
}

QString BrowserTab::free_destination(const QString& folder, const QString& name)
{
    const QString first = paths::join(folder, name);
    if (!fsops::lexists(first))
        return first;
    const auto [stem, extension] = paths::split_ext(name);
    // The number goes between stem and extension so the file keeps its type, and counting ends at
    // the first free name. The name is free only when tested and nothing reserves it, which is why
    // the file copy is still told never to replace.
    for (int counter = 1;; ++counter) {
        const QString candidate =
            paths::join(folder, stem + QStringLiteral(" (") + QString::number(counter) + QLatin1Char(')') + extension);
        if (!fsops::lexists(candidate))
            return candidate;
    }
}

// Prepares a transfer without starting it. The caller must connect its handlers before starting
// the thread, or a quick result could be lost. The shared pointer is captured by those handlers,
// which keeps the state alive after the caller has returned.
std::shared_ptr<BrowserTab::Transfer> BrowserTab::start_transfer(const QString& filename, const QString& label,
                                                                 const QString& title, int minimum_duration)
{
    auto transfer = std::make_shared<Transfer>();
    // Minimum and maximum both 0 make the bar a busy indicator, as no progress is reported.
    auto* dialog = new QProgressDialog(label, QStringLiteral("Cancel"), 0, 0, this);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(minimum_duration);
    progress_dialog = dialog;
    transfer->dialog = dialog;

    // Parentless, kept alive until its run has ended, whatever happens to
    // the dialog or to the field that names the latest transfer.
    auto* thread = new WPDCopyThread(get_current_path(), filename);
    // The thread deletes itself once its run has ended, which turns the pointers to it null.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Entries of deleted threads are dropped here, so the list does not grow with each transfer.
    m_copy_threads.removeAll(nullptr);
    m_copy_threads.append(thread);
    transfer->thread = thread;

    // The lambda holds the transfer, but the transfer holds no owning pointer back, so no cycle
    // keeps it alive.
    connect(dialog, &QProgressDialog::canceled, this, [transfer] {
        transfer->cancelled = true;
        dlog::info(QStringLiteral("WPD copy cancelled by user."));
    });
    return transfer;
}

// Called by the handlers before they show a message or open the file, so the window-modal dialog
// no longer blocks the tab. Does nothing if the dialog is already gone.
void BrowserTab::close_transfer_dialog(const Transfer& transfer)
{
    QProgressDialog* dialog = transfer.dialog;
    if (!dialog)
        return;
    // Closing a progress dialog says "canceled"; this close is not the user's.
    disconnect(dialog, &QProgressDialog::canceled, this, nullptr);
    dialog->close();
    dialog->deleteLater();
}

void BrowserTab::perform_wpd_copy_to_pc(const QString& filename, const QString& target_dir)
{
    const std::shared_ptr<Transfer> transfer =
        start_transfer(filename, QStringLiteral("Copying ") + filename + QStringLiteral(" to PC..."),
                       QStringLiteral("Copying File"), 0);
    WPDCopyThread* thread = transfer->thread;
    wpd_copy_worker = thread;

    // Bound to the tab, so the handler is dropped if the tab is destroyed first. The target folder
    // is captured by value because this runs long after the function has returned.
    connect(thread, &WPDCopyThread::copy_finished, this, [this, transfer, target_dir](const QString& temp_path) {
        // The copy completed although the user gave up: the temporary copy is removed and nothing
        // is saved or reported.
        if (transfer->cancelled) {
            if (transfer->thread)
                transfer->thread->cleanup();
            return;
        }
        close_transfer_dialog(*transfer);
        QString destination;
        QString failure;
        // Errors from the checks and from the copy end up as one text, and an empty text stands
        // for success further down. Cleanup can thus run on either outcome before the user is
        // told.
        try {
            // Only a folder that exists takes the file; a typed relative
            // text would otherwise land somewhere the user never saw.
            if (!paths::is_absolute(target_dir) || !fsops::is_dir(target_dir))
                throw fsops::Error(ENOTDIR, QStringLiteral("Not a folder"), target_dir);
            // Named after the temporary copy, not after the requested filename.
            destination = free_destination(target_dir, paths::basename(temp_path));
            if (fsops::is_dir(temp_path))
                fsops::copy_tree(temp_path, destination, fsops::LinkPolicy::KeepLinks);
            else
                fsops::copy_file(temp_path, destination, fsops::ReplacePolicy::NeverReplace);
        } catch (const fsops::Error& error) {
            failure = error.text();
        }
        // The temporary copy goes before any box is shown.
        if (transfer->thread)
            transfer->thread->cleanup();
        if (failure.isEmpty()) {
            dlog::info(QStringLiteral("Copied WPD file to: ") + destination);
            prompter().information(this, QStringLiteral("Success"), QStringLiteral("File copied to:\n") + destination);
        } else {
            dlog::error(QStringLiteral("Failed to move copied file: ") + failure);
            prompter().warning(this, QStringLiteral("Error"), QStringLiteral("Failed to save file: ") + failure);
        }
    });
    connect(thread, &WPDCopyThread::error_occurred, this, [this, transfer](const QString& message) {
        // After a cancel a failure is of no interest, so neither log nor box mentions it.
        if (transfer->cancelled)
            return;
        close_transfer_dialog(*transfer);
        dlog::error(QStringLiteral("Failed to copy WPD file: ") + message);
        prompter().warning(this, QStringLiteral("Error"), QStringLiteral("Could not copy file from device.\n\n") + message);
    });

    transfer->dialog->show();
    // Started last, with the handlers connected; the rest happens in them.
    thread->start();
}

// Fetches like perform_wpd_copy_to_pc, but on success the temporary copy itself is opened, with no
// target folder and no success box.
void BrowserTab::open_wpd_file(const QString& filename)
{
    const std::shared_ptr<Transfer> transfer =
        start_transfer(filename, QStringLiteral("Copying ") + filename + QStringLiteral(" from device..."),
                       QStringLiteral("Opening File"), 500);
    WPDCopyThread* thread = transfer->thread;

    connect(thread, &WPDCopyThread::copy_finished, this, [this, transfer](const QString& temp_path) {
        // A cancelled file must not pop up later in some program, so its copy is removed unopened.
        if (transfer->cancelled) {
            if (transfer->thread)
                transfer->thread->cleanup();
            return;
        }
        close_transfer_dialog(*transfer);
        dlog::info(QStringLiteral("Copied WPD file to temporary path: ") + temp_path);
        // The copy stays for the program that opens it.
        QDesktopServices::openUrl(QUrl::fromLocalFile(temp_path));
    });
    connect(thread, &WPDCopyThread::error_occurred, this, [this, transfer](const QString& message) {
        if (transfer->cancelled)
            return;
        close_transfer_dialog(*transfer);
        dlog::error(QStringLiteral("Failed to copy WPD file: ") + message);
        prompter().warning(this, QStringLiteral("Error"), QStringLiteral("Could not open file from device.\n\n") + message);
    });

    transfer->dialog->show();
    thread->start();
}
