/*
 * Lets the user choose a folder through a quick-access sidebar, navigation buttons, an address bar
 * and a tree that lists only folders. Sidebar clicks, typed addresses, Up, Home and double clicks
 * go through navigate_to, which checks the path, records it in the history and calls update_view;
 * Back and Forward move history_index and call update_view directly. The Select button accepts the
 * dialog without checking anything, and selected_path then gives the choice, preferring the tree's
 * selection to the address bar.
 */
#include "views/dialogs/folder_selection_dialog.h"

#include "common/paths.h"
#include "devices/fallback_file_icon_provider.h"
#include "platform/user_folders.h"
#include "views/file_views/file_tree_view.h"
#include "views/main_window/file_manager_settings.h"
#include "views/main_window/main_window_style.h"
#include "views/models/dot_file_proxy_model.h"
#include "views/operations/folder_text.h"
#include "views/operations/view_names.h"
#include "views/sidebar/quick_access_items.h"
#include "views/widgets/asset_icons.h"
#include "views/widgets/collapsible_sidebar.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

FolderSelectionDialog::FolderSelectionDialog(QWidget* parent, const QString& start_path)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select Destination Folder"));
    resize(1000, 600);

    settings = fm_settings::open(this);

    main_layout = new QVBoxLayout(this);
    main_layout->setContentsMargins(0, 0, 0, 0);
    browser_widget = new QWidget(this);
    browser_layout = new QBoxLayout(QBoxLayout::LeftToRight, browser_widget);
    browser_layout->setContentsMargins(0, 0, 0, 0);
    browser_layout->setSpacing(0);

    sidebar_container = new QWidget(browser_widget);
    sidebar_layout = new QBoxLayout(QBoxLayout::TopToBottom, sidebar_container);
    sidebar_layout->setContentsMargins(5, 5, 5, 5);
    sidebar_label = new QLabel(QStringLiteral("Quick Access"), sidebar_container);
    note_list = new QListWidget(sidebar_container);
    note_list->setStyleSheet(QStringLiteral("border: none; background-color: #252525;"));
    // Needs settings and note_list, both made above.
    load_quick_access_items();
    connect(note_list, &QListWidget::itemClicked, this, &FolderSelectionDialog::on_sidebar_click);
    sidebar_layout->addWidget(sidebar_label);
    sidebar_layout->addWidget(note_list);

    btn_toggle_sidebar = new QPushButton(QStringLiteral("<"), browser_widget);
    btn_toggle_sidebar->setFixedWidth(collapsible_sidebar::STRIP_WIDTH);
    connect(btn_toggle_sidebar, &QPushButton::clicked, this, &FolderSelectionDialog::toggle_sidebar);
    btn_toggle_sidebar->setStyleSheet(main_window_style::collapse_strip());

    content_container = new QWidget(browser_widget);
    content_layout = new QVBoxLayout(content_container);
    content_layout->setContentsMargins(5, 5, 5, 5);
    toolbar_widget = new QWidget(content_container);
    toolbar_layout = new QGridLayout(toolbar_widget);
    toolbar_layout->setContentsMargins(0, 0, 0, 5);
    btn_back = make_nav_button("left.png", QStringLiteral("<"));
    connect(btn_back, &QPushButton::clicked, this, &FolderSelectionDialog::go_back);
    btn_forward = make_nav_button("right.png", QStringLiteral(">"));
    connect(btn_forward, &QPushButton::clicked, this, &FolderSelectionDialog::go_forward);
    btn_up = make_nav_button("up.png", QStringLiteral("^"));
    connect(btn_up, &QPushButton::clicked, this, &FolderSelectionDialog::go_up);
    btn_home = make_nav_button("home.png", QStringLiteral("~"));
    connect(btn_home, &QPushButton::clicked, this, &FolderSelectionDialog::go_home);
    address_bar = new QLineEdit(toolbar_widget);
    connect(address_bar, &QLineEdit::returnPressed, this, &FolderSelectionDialog::navigate_to_address);
    toolbar_layout->addWidget(btn_back, 0, 0);
    toolbar_layout->addWidget(btn_forward, 0, 1);
    toolbar_layout->addWidget(btn_up, 0, 2);
    toolbar_layout->addWidget(btn_home, 0, 3);
    toolbar_layout->addWidget(address_bar, 0, 4);

    model = new QFileSystemModel(this);
    // Folders keep an icon also on a desktop without an icon theme, as in
    // the tabs.
    model->setIconProvider(&FallbackFileIconProvider::shared());
    // QFileSystemModel reads nothing from the disk until a root path is set.
    model->setRootPath(QDir::rootPath());
    model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    proxy_model = new DotFileProxyModel(this);
    proxy_model->setSourceModel(model);
    tree = new FileTreeView(content_container);
    tree->setModel(proxy_model);
    // The tree works on the proxy's indexes, so an index from the file system model is mapped
    // first; the two kinds are not interchangeable.
    tree->setRootIndex(proxy_model->mapFromSource(model->index(QDir::rootPath())));
    // Sorted as the header's own default column and order have it.
    tree->setSortingEnabled(true);
    tree->setColumnWidth(0, 300);
    // Size, type and date, the other columns of QFileSystemModel.
    for (int column : {1, 2, 3})
        tree->hideColumn(column);
    connect(tree, &QAbstractItemView::doubleClicked, this, &FolderSelectionDialog::on_tree_double_click);

    content_layout->addWidget(toolbar_widget);
    content_layout->addWidget(tree);
    browser_layout->addWidget(sidebar_container);
    browser_layout->addWidget(btn_toggle_sidebar);
    browser_layout->addWidget(content_container);
    sidebar_container->setFixedWidth(collapsible_sidebar::WIDTH);
    main_layout->addWidget(browser_widget);

    auto* button_row = new QWidget(this);
    auto* button_layout = new QHBoxLayout(button_row);
    button_layout->setContentsMargins(10, 10, 10, 10);
    button_layout->addStretch();
    btn_select = new QPushButton(QStringLiteral("Select Folder"), button_row);
    btn_select->setFixedSize(120, 30);
    connect(btn_select, &QPushButton::clicked, this, &QDialog::accept);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), button_row);
    btn_cancel->setFixedSize(120, 30);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    button_layout->addWidget(btn_select);
    button_layout->addWidget(btn_cancel);
    main_layout->addWidget(button_row);

    // No folder has been visited yet, so the home folder is the base for a relative start path.
    const QString start = start_path.isEmpty() ? QString() : full_path(start_path);
    // Checked here as well as in navigate_to, which returns silently on a bad path and would leave
    // the dialog without a folder instead of at home.
    if (!start.isEmpty() && view_names::can_hold(start) && QFileInfo::exists(start))
        navigate_to(start);
    else
        go_home();
}

// The button is a child of toolbar_widget, which must exist before the first call.
QPushButton* FolderSelectionDialog::make_nav_button(const char* icon_file, const QString& fallback_text)
{
    auto* button = new QPushButton(toolbar_widget);
    button->setStyleSheet(main_window_style::navigation_button());
    button->setIconSize(QSize(36, 36));
    asset_icons::set_icon_or_text(button, icon_file, fallback_text);
    return button;
}

void FolderSelectionDialog::load_quick_access_items()
{
    // An empty list counts as none saved and gives the defaults. add_cloud_pictures runs after
    // that choice, so it works on either list, and nothing is written back to the settings here.
    QJsonArray entries = quick_access::read_saved(settings->value(fm_settings::QUICK_ACCESS_ITEMS).toString());
    if (entries.isEmpty())
        entries = quick_access::default_entries(true);
    quick_access::add_cloud_pictures(entries);
    note_list->clear();
    for (const QJsonValue& value : entries) {
        // Entries that fail the check are left out. Giving note_list as the parent already adds
        // the item, and the path travels in UserRole for on_sidebar_click.
        if (const std::optional<quick_access::Entry> entry = quick_access::valid_entry(value)) {
            auto* item = new QListWidgetItem(entry->name, note_list);
            item->setData(Qt::UserRole, entry->path);
        }
    }
}

void FolderSelectionDialog::on_sidebar_click(QListWidgetItem* item)
{
    const QString path = item->data(Qt::UserRole).toString();
    if (!path.isEmpty())
        navigate_to(path);
}

void FolderSelectionDialog::toggle_sidebar()
{
    // Never stored: every dialog starts with the sidebar expanded.
    sidebar_minimized = !sidebar_minimized;
    collapsible_sidebar::apply(sidebar_container, btn_toggle_sidebar, sidebar_minimized);
}

// A negative history_index means that nothing has been visited; the home folder then serves as the
// base for relative paths.
QString FolderSelectionDialog::shown_folder() const
{
    return history_index >= 0 ? history.at(history_index) : platform::home_dir();
}

QString FolderSelectionDialog::full_path(const QString& text) const
{
    return folder_text::full_path(text, shown_folder());
}

// A refused path changes nothing: the view, the history and the address bar's text stay as they
// were.
void FolderSelectionDialog::navigate_to(const QString& requested)
{
    const QString path = full_path(requested);
    // A folder the views cannot hold counts as missing: Qt's model would
    // show another one in its place.
    if (!view_names::can_hold(path) || !QFileInfo::exists(path))
        return;
    // Opening the folder already shown again would add a duplicate, and Back would then seem to do
    // nothing.
    if (history_index >= 0 && history.at(history_index) == path)
        return;
    // Going somewhere new drops the folders ahead: with A, B, C and history_index 1, opening D
    // erases C and leaves A, B, D at index 2. With an empty history and index -1 the range is
    // empty and nothing is erased.
    history.erase(history.begin() + (history_index + 1), history.end());
    history.append(path);
    history_index = int(history.size()) - 1;
    update_view(path);
}

// Shows the folder without touching the history, so Back and Forward can use it. The model's root
// is set first, to have it load and watch the folder the tree is about to show.
void FolderSelectionDialog::update_view(const QString& path)
{
    model->setRootPath(path);
    tree->setRootIndex(proxy_model->mapFromSource(model->index(path)));
    address_bar->setText(path);
    update_nav_buttons();
}

// With three folders in the history, index 0 enables only Forward, 1 enables both and 2 only Back.
void FolderSelectionDialog::update_nav_buttons()
{
    btn_back->setEnabled(history_index > 0);
    btn_forward->setEnabled(history_index < history.size() - 1);
}

void FolderSelectionDialog::navigate_to_address()
{
    navigate_to(address_bar->text());
}

// The folders ahead stay in the history, so Forward can return to them; navigate_to would erase
// them.
void FolderSelectionDialog::go_back()
{
    if (history_index <= 0)
        return;
    --history_index;
    update_view(history.at(history_index));
}

void FolderSelectionDialog::go_forward()
{
    if (history_index >= history.size() - 1)
        return;
    ++history_index;
    update_view(history.at(history_index));
}

// Starts from the address bar's text, not from the folder shown: with /a/b/c typed but not
// entered, Up goes to /a/b.
void FolderSelectionDialog::go_up()
{
    navigate_to(paths::dirname(full_path(address_bar->text())));
}

void FolderSelectionDialog::go_home()
{
    navigate_to(platform::home_dir());
}

void FolderSelectionDialog::on_tree_double_click(const QModelIndex& index)
{
    // The clicked index belongs to the proxy and is mapped back before the model is asked for its
    // path. The folder may have gone since it was listed, hence the check that follows.
    const QString path = model->filePath(proxy_model->mapToSource(index));
    if (QFileInfo(path).isDir())
        navigate_to(path);
}

// The tree's selection comes first: with /home in the bar and its subfolder docs selected, the
// result is /home/docs. Without one the bar's text counts, even if Enter was not pressed; whether
// that folder exists is not checked here.
QString FolderSelectionDialog::selected_path() const
{
    // Only a folder the tree shows counts.
    const QStringList selected = tree->get_selected_paths();
    if (!selected.isEmpty() && QFileInfo(selected.first()).isDir())
        return selected.first();
    // Empty stays empty (no folder was chosen), and a full path stays as
    // typed.
    const QString typed = address_bar->text();
    if (typed.isEmpty())
        return typed;
    return folder_text::as_full_path(typed, shown_folder());
}
