/*
 * Builds the main window around one shared file-system model, keeps it within its screen, and
 * takes it down in order. The constructor goes from logging and settings to the model, then the
 * widgets, and last the assistant and the USB detector, which report into what already stands.
 * Resize, move and show events all lead to one check that fits the window again when its frame's
 * margins have changed. Closing stops the workers and saves the session to the settings; the
 * destructor stops or waits for threads and deletes the tabs before their model.
 */
#include "views/main_window/dirscope_app.h"

#include "common/app_identity.h"
#include "common/compact_json.h"
#include "common/file_ops.h"
#include "common/log.h"
#include "common/paths.h"
#include "devices/usb_eject_thread.h"
#include "platform/user_folders.h"
#include "services/assistant/qai_assistant_manager.h"
#include "services/update_check_thread.h"
#include "views/main_window/file_manager_settings.h"
#include "views/main_window/logging_setup.h"
#include "views/main_window/main_window_style.h"
#include "views/main_window/terminal_pane.h"
#include "views/main_window/window_fit.h"
#include "views/operations/view_names.h"
#include "views/tabs/browser_tab.h"
#include "views/widgets/asset_icons.h"
#include "views/widgets/collapsible_sidebar.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

DirscopeApp::DirscopeApp(const QString& website_url_)
    : QMainWindow(nullptr)
    , website_url(website_url_)
{
    log_dir = platform::user_data_dir(QString::fromUtf8(dirscope::APP_AUTHOR), QString::fromUtf8(dirscope::APP_NAME));
    try {
        fsops::make_dirs(log_dir);
    } catch (const fsops::Error&) {
        // The log file cannot be opened then either; the console still logs.
    }
    // Comes before the rest of the setup, so that what follows can already be logged.
    configure_logging(log_dir);

    setWindowTitle(QString::fromUtf8(dirscope::APP_NAME));
    settings = fm_settings::open(this);
    resize(fm_settings::window_size(*settings));
    // Where the window system tells the frame before the window is shown, it
    // does so once the window exists.
    create();
    // The window is still hidden, so this settles its size only; its position is left for a fit
    // made once it is visible.
    fit_to_screen();

    const QString icon_path = asset_icons::path("icon.png");
    // Without the icon file the window keeps the default icon.
    if (QFileInfo::exists(icon_path))
        setWindowIcon(QIcon(icon_path));

    sidebar_minimized = fm_settings::sidebar_minimized(*settings);
    view_prefs = std::make_shared<ViewPrefs>(ViewPrefs::from_variant(settings->value(fm_settings::VIEW_PREFS)));

    // Made without a parent: the destructor removes it after the tabs that show it.
    model = new ThumbnailFileSystemModel();
    model->setRootPath(QDir::rootPath());
    // AllDirs keeps folders listed whatever name filters are set, so a filter on files does not
    // cut off the way into folders.
    model->setFilter(QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Files | QDir::Hidden);

    // Needs the settings, sidebar_minimized and the model in place, since it lays out the sidebar
    // from the saved state and restores the tabs that show the model.
    setup_ui();
    apply_dark_theme();

    // Comes after setup_ui because the manager drives btn_qai, which has to exist by then. With
    // the feature off no manager is made, and closeEvent checks for that.
    if (dirscope::ENABLE_AI) {
        qai_manager = new QAIAssistantManager(
            QString::fromUtf8(dirscope::APP_NAME), this,
            [this](bool include_text) { return get_qai_context(include_text); },
            [this](const QJsonValue& pipeline) { execute_qai_pipeline(pipeline); });
        connect(qai_manager, &QAIAssistantManager::connectionChanged, btn_qai, &QPushButton::setEnabled);
    }

    // Last, so that its first reports find the sidebar built and the Quick
    // Access entries loaded.
    usb_detector = new USBDetector(this);
    connect(usb_detector, &USBDetector::device_added, this, &DirscopeApp::add_usb_device);
    connect(usb_detector, &USBDetector::device_removed, this, &DirscopeApp::remove_usb_device);
    usb_detector->start();
}

// Without a native window there is no handle to ask, and the margins count as zero; the
// constructor calls create() before its first fit for this reason.
QMargins DirscopeApp::frame_margins() const
{
    return windowHandle() ? windowHandle()->frameMargins() : QMargins();
}

// Fits the size first and then, for a visible window, the position, so that window and frame
// together stay in the screen's available area.
void DirscopeApp::fit_to_screen()
{
    const QScreen* home_screen = screen();
    // A maximized or full-screen window gets its size from the window system. Returning before
    // m_fitted_frame is updated leaves a changed frame to be dealt with by a later event.
    if (!home_screen || isMaximized() || isFullScreen())
        return;
    const QMargins frame = frame_margins();
    // Recorded before resize and move, because both send events that lead back to
    // fit_when_the_frame_changes; with the margins already noted, that check stops there instead
    // of fitting again.
    m_fitted_frame = frame;
    const QRect room = home_screen->availableGeometry();
    const QSize inner = window_fit::fitted_size(size(), frame, room.size());
    if (inner != size())
        resize(inner);
    // A hidden window has not been placed yet, so there is no position to correct.
    if (!isVisible())
        return;
    // For a top-level window pos() and move() count the frame, so the size is grown by it too: an
    // 800x600 window with margins of 30 on top and 1 on each other side takes 802x631.
    const QPoint corner = window_fit::fitted_position(pos(), inner.grownBy(frame), room);
    if (corner != pos())
        move(corner);
}

// Fits once when no frame has been recorded, and after that only when the margins differ, so that
// the user's own moves and resizes are not undone.
void DirscopeApp::fit_when_the_frame_changes()
{
    if (!m_fitted_frame || frame_margins() != *m_fitted_frame)
        fit_to_screen();
}

DirscopeApp::~DirscopeApp()
{
    // The application outlives the window and still signals while the
    // widget base deletes the window's children (the focus moves off each
    // one): from here on nothing of the window may be reached through it.
    disconnect(qApp, nullptr, this, nullptr);
    // No update check may outlive the window unattended, nor be destroyed
    // while it runs.
    m_update_checks.stop_all();
    // Also covers a window that is destroyed without having received a close event.
    usb_detector->stop();
    // An eject cannot be cut short; its tools give up within their limits.
    for (const QPointer<USBEjectThread>& eject : std::as_const(m_eject_threads)) {
        // The pointer is null once a thread object has been deleted, so finished ejects may stay
        // in the list.
        if (eject) {
            // Disconnected before the wait, so that an eject finishing now does not call into a
            // window half taken down. The wait blocks this thread until the eject ends.
            disconnect(eject, nullptr, this, nullptr);
            eject->wait();
        }
    }
    // The tabs show the shared model, so they go before it does.
    delete takeCentralWidget();
    delete model;
}

// Parents the button to toolbar_widget, which has to exist before the first call. A null icon_file
// gives a button with text only.
QPushButton* DirscopeApp::make_toolbar_button(const QString& tooltip, const QString& style_sheet,
                                              const char* icon_file, const QString& fallback_text)
{
    auto* button = new QPushButton(toolbar_widget);
    button->setToolTip(tooltip);
    button->setStyleSheet(style_sheet);
    button->setIconSize(QSize(28, 28));
    button->setFixedSize(28, 28);
    if (icon_file)
        asset_icons::set_icon_or_text(button, icon_file, fallback_text);
    else
        button->setText(fallback_text);
    return button;
}

// Builds the sidebar, toolbar and tabs first, then the terminal and the splitter holding it, and
// restores the tabs once the whole layout stands.
void DirscopeApp::setup_ui()
{
    main_widget = new QWidget(this);
    setCentralWidget(main_widget);
    main_layout = new QBoxLayout(QBoxLayout::LeftToRight, main_widget);
    main_layout->setContentsMargins(0, 2, 0, 0);
    main_layout->setSpacing(0);

    sidebar_container = new QWidget(main_widget);
    sidebar_layout = new QBoxLayout(QBoxLayout::TopToBottom, sidebar_container);
    sidebar_label = new QLabel(QStringLiteral("Quick Access"), sidebar_container);
    note_list = new QListWidget(sidebar_container);
    // Filled before the signals are connected, so that loading the entries does not set off the
    // click and selection handlers.
    load_quick_access_items();
    connect(note_list, &QListWidget::itemClicked, this, &DirscopeApp::on_sidebar_click);
    connect(note_list, &QListWidget::itemSelectionChanged, this, &DirscopeApp::on_sidebar_selection_changed);
    sidebar_layout->addWidget(sidebar_label);
    sidebar_layout->addWidget(note_list);
    btn_remove_quick = new QPushButton(QStringLiteral("Remove Item"), sidebar_container);
    btn_remove_quick->setEnabled(false);
    connect(btn_remove_quick, &QPushButton::clicked, this, &DirscopeApp::remove_from_quick_access);
    sidebar_layout->addWidget(btn_remove_quick);

    btn_toggle_sidebar = new QPushButton(sidebar_minimized ? QStringLiteral(">") : QStringLiteral("<"), main_widget);
    btn_toggle_sidebar->setFixedWidth(collapsible_sidebar::STRIP_WIDTH);
    btn_toggle_sidebar->setToolTip(QStringLiteral("Minimize/Expand Notes"));
    connect(btn_toggle_sidebar, &QPushButton::clicked, this, &DirscopeApp::toggle_sidebar);
    btn_toggle_sidebar->setStyleSheet(main_window_style::collapse_strip());

    content_container = new QWidget(main_widget);
    content_layout = new QVBoxLayout(content_container);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(0);
    toolbar_widget = new QWidget(content_container);
    toolbar_layout = new QGridLayout(toolbar_widget);
    toolbar_layout->setContentsMargins(0, 0, 0, 5);

    const QString nav_style = main_window_style::navigation_button();
    const QString tool_style = main_window_style::tool_button();
    btn_back = make_toolbar_button(QStringLiteral("Back"), nav_style, "left.png", QStringLiteral("<"));
    btn_forward = make_toolbar_button(QStringLiteral("Forward"), nav_style, "right.png", QStringLiteral(">"));
    btn_up = make_toolbar_button(QStringLiteral("Up"), nav_style, "up.png", QStringLiteral("^"));
    btn_home = make_toolbar_button(QStringLiteral("Home"), nav_style, "home.png", QStringLiteral("~"));
    connect(btn_back, &QPushButton::clicked, this, &DirscopeApp::go_back);
    connect(btn_forward, &QPushButton::clicked, this, &DirscopeApp::go_forward);
    connect(btn_up, &QPushButton::clicked, this, &DirscopeApp::go_up);
    connect(btn_home, &QPushButton::clicked, this, &DirscopeApp::go_home);

    address_bar = new QLineEdit(toolbar_widget);
    connect(address_bar, &QLineEdit::returnPressed, this, &DirscopeApp::navigate_to_address);
    search_bar = new QLineEdit(toolbar_widget);
    search_bar->setPlaceholderText(QStringLiteral("Search..."));
    search_bar->setFixedWidth(200);
    connect(search_bar, &QLineEdit::textChanged, this, &DirscopeApp::on_search_changed);

    btn_add_quick = make_toolbar_button(QStringLiteral("Add to Quick Access"), tool_style, "add.png", QStringLiteral("+"));
    connect(btn_add_quick, &QPushButton::clicked, this, &DirscopeApp::add_to_quick_access);

    btn_qai = new QPushButton(QStringLiteral("AI"), toolbar_widget);
    btn_qai->setToolTip(QStringLiteral("QAI Assistant (AI)"));
    // Stays disabled until the assistant manager's connectionChanged enables it; the constructor
    // makes that connection after this method returns.
    btn_qai->setEnabled(false);
    btn_qai->setVisible(dirscope::ENABLE_AI);
    if (dirscope::ENABLE_AI)
        connect(btn_qai, &QPushButton::clicked, this, &DirscopeApp::open_qai_dialog);

    btn_prefs = make_toolbar_button(QStringLiteral("Preferences"), tool_style, "settings.png",
                                    QStringLiteral("\u2699"));
    connect(btn_prefs, &QPushButton::clicked, this, &DirscopeApp::show_preferences);
    btn_terminal = make_toolbar_button(QStringLiteral("Toggle Terminal"), tool_style, nullptr, QStringLiteral(">_"));
    connect(btn_terminal, &QPushButton::clicked, this, &DirscopeApp::toggle_terminal);

    btn_about = new QPushButton(QStringLiteral("About"), toolbar_widget);
    btn_about->setObjectName(QStringLiteral("aboutButton"));
    connect(btn_about, &QPushButton::clicked, this, &DirscopeApp::show_about_dialog);

    // The widgets go into row 0 in list order, so each one's layout index equals its column. The
    // stretch below depends on that: address_bar is the fifth widget, index 4 and column 4. A
    // second row or a spanning widget would break the match.
    int column = 0;
    for (QWidget* widget : std::initializer_list<QWidget*>{btn_back, btn_forward, btn_up, btn_home, address_bar,
                                                           search_bar, btn_add_quick, btn_qai, btn_prefs,
                                                           btn_terminal, btn_about})
        toolbar_layout->addWidget(widget, 0, column++);
    // The address field takes whatever width the fixed-size widgets leave.
    toolbar_layout->setColumnStretch(toolbar_layout->indexOf(address_bar), 1);

    shortcut_toggle_hidden = new QShortcut(QKeySequence(QStringLiteral("Ctrl+H")), this);
    shortcut_new_tab = new QShortcut(QKeySequence(QStringLiteral("Ctrl+T")), this);
    shortcut_close_tab = new QShortcut(QKeySequence(QStringLiteral("Ctrl+W")), this);
    connect(shortcut_toggle_hidden, &QShortcut::activated, this, [this] { toggle_hidden_files(); });
    connect(shortcut_new_tab, &QShortcut::activated, this, [this] { add_new_tab(); });
    connect(shortcut_close_tab, &QShortcut::activated, this, &DirscopeApp::close_current_tab);

    content_layout->addWidget(toolbar_widget);

    tabs = new QTabWidget(content_container);
    tabs->setDocumentMode(true);
    tabs->setTabsClosable(true);
    // A fixed order keeps the "+" page last, where closeEvent expects it.
    tabs->setMovable(false);
    connect(tabs, &QTabWidget::tabCloseRequested, this, &DirscopeApp::close_tab);
    // Connected before the "+" page goes in. The first page added becomes current, so
    // on_tab_changed already runs during setup, before the terminal and the splitter exist.
    connect(tabs, &QTabWidget::currentChanged, this, &DirscopeApp::on_tab_changed);
    connect(tabs, &QTabWidget::tabBarClicked, this, &DirscopeApp::on_tab_bar_clicked);
    // An empty page that stands only for the "+" tab; it is no BrowserTab and is left out when the
    // open folders are saved.
    auto* plus_page = new QWidget(tabs);
    const int plus_index = tabs->insertTab(0, plus_page, QStringLiteral("+"));
    tabs->setTabToolTip(plus_index, QStringLiteral("New Tab (Ctrl+T)"));
    // Takes the close button off the "+" tab, which setTabsClosable gave it like the others.
    tabs->tabBar()->setTabButton(plus_index, QTabBar::RightSide, nullptr);

    create_terminal();

    splitter = new QSplitter(Qt::Vertical, content_container);
    splitter->addWidget(tabs);
    // The tabs cannot be dragged down to nothing, while the terminal below them can.
    splitter->setCollapsible(0, false);
    // The terminal pane may be absent; the splitter then holds the tabs alone.
    if (terminal) {
        splitter->addWidget(terminal);
        splitter->setCollapsible(1, true);
    }
    content_layout->addWidget(splitter);

    main_layout->addWidget(sidebar_container);
    main_layout->addWidget(btn_toggle_sidebar);
    main_layout->addWidget(content_container);

    collapsible_sidebar::apply(sidebar_container, btn_toggle_sidebar, sidebar_minimized);
    restore_tabs();
    start_terminal();

    // Connected last, so that focus changes while the widgets are being built do not reach
    // update_shortcut_owner. Naming `this` as the context is what lets the destructor's disconnect
    // from qApp remove it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { update_shortcut_owner(now); });
}

// Saves the new state at once, so it does not depend on a proper close.
void DirscopeApp::toggle_sidebar()
{
    sidebar_minimized = !sidebar_minimized;
    settings->setValue(fm_settings::SIDEBAR_MINIMIZED, sidebar_minimized);
    collapsible_sidebar::apply(sidebar_container, btn_toggle_sidebar, sidebar_minimized);
}

void DirscopeApp::apply_dark_theme()
{
    dlog::debug(QStringLiteral("Applying dark theme with adjusted blue color (#005BB5)."));
    QString close_image = asset_icons::path("custom_close.png");
    // A backslash starts an escape in a style sheet, so a path like C:\icons\x.png has to go in as
    // C:/icons/x.png.
    close_image.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Set on the application, so dialogs and other top-level windows get the style as well.
    qApp->setStyleSheet(main_window_style::application_style_sheet(close_image));
}

void DirscopeApp::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    fit_when_the_frame_changes();
}

void DirscopeApp::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    fit_when_the_frame_changes();
}

// The window already counts as visible here, so a fit made now can correct its position too, which
// the one in the constructor could not.
void DirscopeApp::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    fit_when_the_frame_changes();
}

// Stops the assistant, the model's workers and the USB detector, then saves tabs, folder, terminal
// and size while the widgets are still there to be read.
void DirscopeApp::closeEvent(QCloseEvent* event)
{
    if (qai_manager)
        qai_manager->stop();
    // The workers stop before anything else is saved; the folder sizes are
    // written only here.
    model->shutdown();
    usb_detector->stop();

    // A tab shows only folders the views can hold (BrowserTab::navigate_to).
    QJsonArray open_paths;
    // Stops short of the "+" page: with three folder tabs the count is 4 and indexes 0 to 2 are
    // saved.
    for (int i = 0; i < tabs->count() - 1; ++i) {
        if (auto* tab = qobject_cast<BrowserTab*>(tabs->widget(i))) {
            // The path is read before the tab is shut down.
            open_paths.append(tab->get_current_path());
            tab->shutdown();
        }
    }
    // The folder list is stored as one JSON text, which replaces the list saved before.
    settings->setValue(fm_settings::OPEN_TABS, compact_json::write(open_paths));
    settings->setValue(fm_settings::ACTIVE_TAB_INDEX, tabs->currentIndex());
    // The address field may hold any text, kept as the folder it names; one
    // the views cannot hold is not stored, since the settings file would
    // keep another name in its place.
    const QString last_directory = address_folder();
    // The key is removed, not just skipped, since a folder saved by an earlier session would
    // otherwise come back as the last one.
    if (view_names::can_hold(last_directory))
        settings->setValue(fm_settings::LAST_DIRECTORY, last_directory);
    else
        settings->remove(fm_settings::LAST_DIRECTORY);
    // Has to be read here: a child counts as visible only while its window is, and the window is
    // hidden after this event.
    settings->setValue(fm_settings::TERMINAL_VISIBLE, terminal != nullptr && terminal->isVisible());
    // The window's own size, never more than fits its screen with its frame.
    const QScreen* home_screen = screen();
    // With no screen known, an invalid size is passed on as the room.
    const QSize room = home_screen ? home_screen->availableGeometry().size() : QSize();
    settings->setValue(fm_settings::WINDOW_SIZE, window_fit::fitted_size(size(), frame_margins(), room));
    // Writes the settings out now instead of leaving it to a later turn of the event loop, which
    // may not come once the last window has closed.
    settings->sync();
    QMainWindow::closeEvent(event);
}
