/*
 * Runs the terminal's tabbed view: it loads settings and plug-ins, gives each tab a session, and
 * saves and restores the folders of the open tabs. The last page is the "+" tab and not a session,
 * so sessions occupy indexes 0 to count() - 2; adding, closing and walking tabs all rely on this.
 * Construction goes from settings to plug-ins to the interface, since building the interface
 * already creates the first sessions. Sessions report back through signals, which are disconnected
 * before a session is closed or the widget is destroyed.
 */
#include "terminal/widget/terminal_widget.h"

#include "common/file_ops.h"
#include "common/paths.h"
#include "services/update_check_thread.h"
#include "terminal/plugin_manager.h"
#include "terminal/session/terminal_session.h"
#include "terminal/themes.h"
#include "terminal/widget/terminal_assets.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TerminalWidget::TerminalWidget(const QString& start_path_, QWidget* parent, const QString& website_url_)
    : QWidget(parent)
    , start_path(start_path_)
    , website_url(website_url_)
{
    // The font and theme values must be read before setup_ui, because add_tab copies them into
    // each session it makes.
    settings = terminal_settings::open(this);
    font_size = terminal_settings::font_size(*settings);
    font_family = terminal_settings::font_family(*settings);
    theme_name = terminal_settings::theme_name(*settings);

    plugin_manager = std::make_unique<PluginManager>(QString::fromUtf8(terminal::APP_NAME),
                                                     QString::fromUtf8(terminal::APP_AUTHOR), terminal::THEMES());
    // The program's own fonts first, then the plug-in folder: both before
    // any menu or session exists, so their families and themes are offered
    // and the first sessions get the plug-in commands.
    plugin_manager->load_fonts_from_dir(terminal::asset_path({"assets", "fonts"}));
    plugin_manager->load_plugins();

    // On return the restored tabs exist, so the styles and shortcuts are set up with sessions
    // already in place.
    setup_ui();
    apply_styles();
    load_shortcuts();
}

TerminalWidget::~TerminalWidget()
{
    // A check still running must not outlive the process's event loop
    // unattended, nor be destroyed while it runs.
    m_update_checks.stop_all();
    // Sessions refer to the plug-in manager, which goes with the members;
    // they go first.
    for (TerminalSession* session : sessions())
        disconnect(session, nullptr, this, nullptr);
    // Left to QWidget's destructor, the pages would be deleted only after this class's members,
    // the plug-in manager among them.
    delete tabs;
    // From here on current_session() and sessions() answer with null and an empty list instead of
    // touching the deleted widget.
    tabs = nullptr;
}

void TerminalWidget::setup_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tabs = new QTabWidget(this);
    tabs->setDocumentMode(true);
    tabs->setTabsClosable(true);
    // Dragging tabs could move the "+" page away from the last place.
    tabs->setMovable(false);
    connect(tabs, &QTabWidget::tabCloseRequested, this, &TerminalWidget::close_tab);
    // This signal comes from clicks only, so a change of tab made by code cannot open a new
    // session.
    connect(tabs, &QTabWidget::tabBarClicked, this, &TerminalWidget::on_tab_bar_clicked);

    const int plus = tabs->addTab(new QWidget(), QStringLiteral("+"));
    tabs->setTabToolTip(plus, QStringLiteral("New Tab"));
    strip_plus_close_button();

    auto* corner = new QWidget(this);
    corner->setObjectName(QStringLiteral("cornerWidget"));
    auto* corner_layout = new QHBoxLayout(corner);
    corner_layout->setContentsMargins(0, 0, 0, 0);
    corner_layout->setSpacing(2);

    btn_prefs = new QToolButton(corner);
    btn_prefs->setObjectName(QStringLiteral("prefsButton"));
    btn_prefs->setToolTip(QStringLiteral("Preferences"));
    btn_prefs->setCursor(Qt::PointingHandCursor);
    btn_prefs->setPopupMode(QToolButton::InstantPopup);
    // asset_path returns a path even when there is no such file, so its existence decides between
    // the icon and the text sign.
    const QString hamburger = terminal::asset_path({"assets", "icons", "hamburger.png"});
    if (QFileInfo::exists(hamburger)) {
        btn_prefs->setIcon(QIcon(hamburger));
        btn_prefs->setIconSize(QSize(30, 30));
    } else {
        btn_prefs->setText(QStringLiteral("\u2699"));
    }

    build_prefs_menu();
    btn_prefs->setMenu(prefs_menu);

    btn_about = new QPushButton(QStringLiteral("About"), corner);
    btn_about->setObjectName(QStringLiteral("aboutButton"));
    btn_about->setCursor(Qt::PointingHandCursor);
    connect(btn_about, &QPushButton::clicked, this, &TerminalWidget::show_about_dialog);

    corner_layout->addWidget(btn_prefs);
    corner_layout->addWidget(btn_about);
    tabs->setCornerWidget(corner, Qt::TopRightCorner);
    layout->addWidget(tabs);

    // Comes last because sessions are inserted in front of the "+" page, which has to exist by
    // then.
    restore_session_state();
}

void TerminalWidget::strip_plus_close_button()
{
    // Finds the "+" page by its place at the end, so it has to run while that page is last.
    tabs->tabBar()->setTabButton(tabs->count() - 1, QTabBar::RightSide, nullptr);
}

QLineEdit* TerminalWidget::input_line() const
{
    TerminalSession* session = current_session();
    return session ? session->input_line : nullptr;
}

TerminalSession* TerminalWidget::current_session() const
{
    // The cast gives null on the "+" page, which is a plain QWidget.
    return tabs ? qobject_cast<TerminalSession*>(tabs->currentWidget()) : nullptr;
}

QList<TerminalSession*> TerminalWidget::sessions() const
{
    QList<TerminalSession*> list;
    if (!tabs)
        return list;
    // The upper bound leaves out the "+" page.
    for (int i = 0; i < tabs->count() - 1; ++i) {
        if (auto* session = qobject_cast<TerminalSession*>(tabs->widget(i)))
            list.append(session);
    }
    return list;
}

// An empty `path` opens the current session's folder, or the process's current folder when no
// session is shown, as at start-up.
void TerminalWidget::add_tab(const QString& path)
{
    QString folder = path;
    if (folder.isEmpty()) {
        const TerminalSession* current = current_session();
        folder = current ? current->cwd() : fsops::current_dir();
    }

    auto* session = new TerminalSession(plugin_manager.get(), folder);
    // A reference into the session, so the assignments below change its own theme; apply_theme()
    // follows once all of them are made.
    SessionTheme& theme = session->current_theme();
    theme.font_size = font_size;
    theme.font_family = font_family;
    // For a theme name the plug-in manager does not know, the session keeps the colours it was
    // created with and takes only the font.
    if (const ThemeRecord* record = plugin_manager->get_theme(theme_name)) {
        theme.bg = record->bg;
        theme.fg = record->fg;
        theme.ansi = record->ansi;
    }
    session->apply_theme();
    // Beyond this count QTextDocument drops blocks from the top. A long line kept as several rows
    // counts once for each row.
    session->output_area->document()->setMaximumBlockCount(max_lines);

    // The session itself is captured and not its index, because closing a tab further left shifts
    // the indexes after it.
    connect(session, &TerminalSession::cwd_changed, this, [this, session](const QString& changed) {
        Q_EMIT cwd_changed(changed);
        update_tab_title(session, changed);
    });
    connect(session, &TerminalSession::new_tab_requested, this, [this](const QString& requested) {
        add_tab(requested);
    });
    // The index is looked up when the request arrives; a page no longer in the widget gives -1,
    // which close_tab turns away.
    connect(session, &TerminalSession::close_requested, this, [this, session] {
        close_tab(tabs->indexOf(session));
    });

    // With two sessions and "+", count() - 1 is 2: the new session takes index 2 and "+" moves to
    // 3.
    const int index = tabs->insertTab(tabs->count() - 1, session, folder);
    tabs->setTabToolTip(index, folder);
    tabs->setCurrentWidget(session);
    session->input_line->setFocus();
    strip_plus_close_button();
}

void TerminalWidget::on_tab_bar_clicked(int index)
{
    // A click beside the tabs arrives as -1 and matches nothing.
    if (index == tabs->count() - 1)
        add_tab();
}

void TerminalWidget::update_tab_title(TerminalSession* session, const QString& path)
{
    const int index = tabs->indexOf(session);
    if (index < 0)
        return;
    tabs->setTabText(index, path);
    tabs->setTabToolTip(index, path);
}

void TerminalWidget::close_tab(int index)
{
    const int count = tabs->count();
    // The second test protects the "+" page, whose index is count - 1.
    if (index < 0 || index >= count - 1)
        return;
    // The count includes "+", so 2 means a single session is left; it stays open, even when it
    // asks to be closed itself.
    if (count <= 2)
        return;
    auto* session = qobject_cast<TerminalSession*>(tabs->widget(index));
    // Moves to the left neighbour before the removal, so that closing the last session does not
    // leave "+" selected. With sessions 0 to 2, closing the current 2 shows 1. At index 0 there is
    // no left neighbour, but another session follows.
    if (index == tabs->currentIndex() && index > 0)
        tabs->setCurrentIndex(index - 1);
    // removeTab only takes the page out and does not delete it, so `session` can still be used
    // below.
    tabs->removeTab(index);
    strip_plus_close_button();
    // Left alone, the focus of the closed page would pass to whatever comes
    // next in the window, where the next Ctrl+W is no longer the terminal's.
    if (TerminalSession* shown = current_session())
        shown->input_line->setFocus();
    if (session) {
        // A closed session must not move the file manager any more; it ends
        // its program and goes once no command of it is on the call stack.
        disconnect(session, nullptr, this, nullptr);
        session->close_session();
    }
}

void TerminalWidget::save_session_state()
{
    // Both forms are gathered in one pass, since which of them is stored is known only after the
    // last folder.
    QStringList folders;
    QVariantList stored;
    for (const TerminalSession* session : sessions()) {
        folders.append(session->cwd());
        stored.append(terminal_settings::folder_setting(session->cwd()));
    }
    // Plain text as ever, unless a folder's name needs its bytes kept.
    const bool texts_only = std::none_of(stored.cbegin(), stored.cend(), [](const QVariant& folder) {
        return folder.typeId() == QMetaType::QByteArray;
    });
    settings->setValue(QString::fromLatin1(terminal_settings::OPEN_TABS),
                       texts_only ? QVariant(folders) : QVariant(stored));
    settings->setValue(QString::fromLatin1(terminal_settings::CURRENT_TAB_INDEX), tabs->currentIndex());
}

void TerminalWidget::restore_session_state()
{
    const QStringList folders = terminal_settings::open_tabs(*settings);
    const int stored_index = settings->value(QString::fromLatin1(terminal_settings::CURRENT_TAB_INDEX), 0).toInt();

    bool restored = false;
    for (const QString& folder : folders) {
        // Folders that no longer exist are passed over without a tab.
        if (!fsops::exists(folder))
            continue;
        add_tab(folder);
        restored = true;
    }
    if (!restored) {
        // An empty start path ends in the process's current folder, since only the "+" page exists
        // at this point.
        add_tab(start_path);
        return;
    }
    const int sessions_count = tabs->count() - 1;
    // Skipped folders can leave the stored index past the end: with three tabs saved, index 2
    // stored and one folder gone, two sessions remain, 2 is out of range and the last session,
    // index 1, is shown. The same check keeps "+" from being selected.
    tabs->setCurrentIndex(stored_index >= 0 && stored_index < sessions_count ? stored_index : sessions_count - 1);
}
