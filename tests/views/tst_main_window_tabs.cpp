/*
 * Drives a real DirscopeApp window through its tabs, toolbar, address bar, search field and
 * closing, then compares what the widgets, the tabs and the stored settings hold. Settings are
 * cleared before each test, and a test that needs a certain start stores its values before
 * building the window, which reads them during construction. Folders come from a tree shared by
 * the class or from trees local to one test. Fakes for the terminal pane, the trash and dialogs
 * have to be in place before the action that reaches them.
 */
#include "fake_prompter.h"
#include "fake_terminal_pane.h"
#include "platform/service.h"
#include "platform/trash.h"
#include "scoped_env.h"
#include "temp_tree.h"
#include "test_env.h"
#include "views/file_views/file_icon_view.h"
#include "views/file_views/file_list_view.h"
#include "views/file_views/file_tree_view.h"
#include "views/main_window/dirscope_app.h"
#include "views/main_window/file_manager_settings.h"
#include "views/models/dot_file_proxy_model.h"
#include "views/tabs/browser_tab.h"
#include "working_folder.h"

#include <QClipboard>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>

#include <optional>

namespace {

void clear_settings()
{
    std::unique_ptr<QSettings> settings(fm_settings::open());
    settings->clear();
    settings->sync();
}

// The QSettings object is destroyed on return and writes its pending change then, so a window
// built next finds the value.
void store(const char* key, const QVariant& value)
{
    std::unique_ptr<QSettings> settings(fm_settings::open());
    settings->setValue(QString::fromLatin1(key), value);
}

// Opens the settings afresh, so it sees what a window has written. A missing key gives an invalid
// QVariant, which reads as an empty string or 0.
QVariant stored(const char* key)
{
    std::unique_ptr<QSettings> settings(fm_settings::open());
    return settings->value(QString::fromLatin1(key));
}

// Null for an index out of range or a page that is not a BrowserTab, so callers pass the index of
// a real tab.
BrowserTab* tab_at(const DirscopeApp& window, int index)
{
    return qobject_cast<BrowserTab*>(window.tabs->widget(index));
}

BrowserTab* current_tab(const DirscopeApp& window)
{
    return qobject_cast<BrowserTab*>(window.tabs->currentWidget());
}

// Stops one short of count() because the last page is the "+" tab, which has no path: with two
// pages the result holds one entry.
QStringList tab_paths(const DirscopeApp& window)
{
    QStringList result;
    for (int i = 0; i < window.tabs->count() - 1; ++i)
        result.append(tab_at(window, i)->get_current_path());
    return result;
}

// Unlike tab_paths(), this takes in the "+" page, so its result is one entry longer.
QStringList tab_titles(const DirscopeApp& window)
{
    QStringList result;
    for (int i = 0; i < window.tabs->count(); ++i)
        result.append(window.tabs->tabText(i));
    return result;
}

// Return is what confirms the address; setText() alone leaves it unconfirmed, a state that another
// test relies on.
void type_address(DirscopeApp& window, const QString& text)
{
    window.address_bar->setText(text);
    QTest::keyClick(window.address_bar, Qt::Key_Return);
}

// Keyboard shortcuts are matched only in the active window, so tests that send Ctrl combinations
// to the window check this result first.
bool show_active(DirscopeApp& window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// The trash in place while it lives: notes what it is given and takes
// nothing away.
class NotingTrash final : public platform::Trash {
public:
    // Reports success while the file stays where it is, so the caller carries on as after a real
    // move.
    bool move_to_trash(const QString& path) override
    {
        trashed.append(path);
        return true;
    }
    QStringList trashed;

private:
    // Declared after `trashed` and so destroyed before it: the override ends while the list it
    // feeds still exists.
    platform::ScopedOverride<platform::Trash> m_in_place{*this};
};

QStringList clipboard_paths()
{
    QStringList result;
    for (const QUrl& url : QGuiApplication::clipboard()->mimeData()->urls())
        result.append(url.toLocalFile());
    return result;
}

// The active view of the window's current tab, once `path` is one of its
// rows and laid out.
QAbstractItemView* view_showing(DirscopeApp& window, const QString& path)
{
    // The cast gives null while the "+" page is current, as the window then has no active view.
    auto* view = qobject_cast<QAbstractItemView*>(window.get_active_view());
    BrowserTab* tab = current_tab(window);
    if (!view || !tab)
        return nullptr;
    // The file system model reads folders in the background, so a row can turn up late. qWaitFor()
    // keeps events running until it does, for five seconds at most.
    const bool shown = QTest::qWaitFor(
        [&] {
            // An index is invalid while its row is filtered out, has another parent when the view
            // shows a different folder, and has an empty rectangle until it is laid out. A click
            // needs all three settled.
            const QModelIndex index = tab->proxy_model->mapFromSource(window.model->index(path));
            return index.isValid() && index.parent() == view->rootIndex() && !view->visualRect(index).isEmpty();
        },
        5000);
    return shown ? view : nullptr;
}

// Translates the source model's index into the proxy's, the one the view works with. Call it after
// view_showing() has found the row; before that the index may be invalid.
QModelIndex row_of(DirscopeApp& window, const QString& path)
{
    return current_tab(window)->proxy_model->mapFromSource(window.model->index(path));
}

// Ctrl adds a row to the selection instead of replacing it, so anything left selected would show
// up next to the pick. The event goes to the viewport because visualRect() is in viewport
// coordinates.
void ctrl_click(QAbstractItemView* view, const QModelIndex& index)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, view->visualRect(index).center());
}

} // namespace

// The tests only browse m_tree and never change it, so they can share it in any order.
class TestMainWindowTabs : public QObject {
    Q_OBJECT

    TempTree m_tree{{{QStringLiteral("A/sub/deep.txt"), "d"},
                     {QStringLiteral("B/Docs/x.txt"), "x"},
                     {QStringLiteral("B/other.txt"), "o"},
                     {QStringLiteral("C/"), {}}}};

    // Only builds the path; names such as "gone" and "missing" are passed on purpose to get
    // folders that do not exist.
    QString at(const char* relative) const { return m_tree.path(QString::fromLatin1(relative)); }

private Q_SLOTS:
    // Qt Test calls init() before each test method and each data row, so tabs saved by one window
    // do not reappear in the next.
    void init() { clear_settings(); }

    void first_start_opens_home()
    {
        DirscopeApp window;
        // One browser tab plus the "+" page.
        QCOMPARE(window.tabs->count(), 2);
        QCOMPARE(tab_paths(window), QStringList{QDir::homePath()});
        QCOMPARE(tab_titles(window), QStringList({QFileInfo(QDir::homePath()).fileName(), QStringLiteral("+")}));
        QCOMPARE(window.address_bar->text(), QDir::homePath());
        QVERIFY(!window.btn_back->isEnabled());
        QVERIFY(!window.btn_forward->isEnabled());
        // The "+" page carries no close button, while the real tab beside it does.
        QCOMPARE(window.tabs->tabBar()->tabButton(1, QTabBar::RightSide), nullptr);
        QVERIFY(window.tabs->tabBar()->tabButton(0, QTabBar::RightSide) != nullptr);
    }

    void toolbar_navigates_the_current_tab()
    {
        DirscopeApp window;
        // The typed path is cleaned before use: the "." step and the trailing slash are gone from
        // the address shown.
        type_address(window, at("A") + QStringLiteral("/./sub/"));
        QCOMPARE(window.address_bar->text(), at("A/sub"));
        QCOMPARE(window.tabs->tabText(0), QStringLiteral("sub"));
        QVERIFY(window.btn_back->isEnabled());
        QVERIFY(!window.btn_forward->isEnabled());

        // Up is a navigation of its own that adds to the history, which is why Back then returns
        // to the subfolder.
        window.btn_up->click();
        QCOMPARE(window.address_bar->text(), at("A"));
        window.btn_back->click();
        QCOMPARE(window.address_bar->text(), at("A/sub"));
        QVERIFY(window.btn_forward->isEnabled());
        window.btn_forward->click();
        QCOMPARE(window.address_bar->text(), at("A"));
        QVERIFY(!window.btn_forward->isEnabled());

        // An address that does not exist is ignored and stays typed.
        type_address(window, at("missing"));
        QCOMPARE(window.address_bar->text(), at("missing"));
        QCOMPARE(current_tab(window)->get_current_path(), at("A"));

        // The root has no last name component to use as a title, so the slash itself is shown.
        type_address(window, QStringLiteral("/"));
        QCOMPARE(window.tabs->tabText(0), QStringLiteral("/"));
        window.btn_home->click();
        QCOMPARE(window.address_bar->text(), QDir::homePath());
        // Home, "A/sub", "A" by way of Up, "/" and home again make five. Back and Forward only
        // move within the list, and the missing address added nothing.
        QCOMPARE(current_tab(window)->history.size(), 5);
    }

    // Relative text in the address bar is read in the folder the tab shows,
    // never below the program's working folder, which holds a decoy of every
    // name here: the tab, its title, its view, Up, the terminal pane and the
    // saved tabs all hold the full path.
    void a_relative_address_is_read_in_the_folder_shown_data()
    {
        // `from` is the folder the tab starts in; `from` and `shown` are relative to the test's
        // tree, while `typed` goes into the address bar as it stands.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a name") << QStringLiteral("S") << QStringLiteral("Documents") << QStringLiteral("S/Documents");
        QTest::newRow("up") << QStringLiteral("S/sub") << QStringLiteral("..") << QStringLiteral("S");
        QTest::newRow("two names") << QStringLiteral("S") << QStringLiteral("sub/x") << QStringLiteral("S/sub/x");
    }

    void a_relative_address_is_read_in_the_folder_shown()
    {
        QFETCH(QString, from);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        TempTree tree({{QStringLiteral("S/Documents/"), {}}, {QStringLiteral("S/sub/x/"), {}}});
        TempTree working({{QStringLiteral("Documents/"), {}}, {QStringLiteral("sub/x/"), {}}});
        const QString folder = tree.path(shown);
        const QString above = QFileInfo(folder).path();
        // The saved tabs are one string holding a JSON list, so a single path in brackets and
        // quotes opens the window on `from`.
        store(fm_settings::OPEN_TABS, QStringLiteral("[\"%1\"]").arg(tree.path(from)));
        // With the pane stored as visible, the window makes one at start, so panes.last is set by
        // the time it is read.
        store(fm_settings::TERMINAL_VISIBLE, true);
        FakePaneFactory panes;
        platform::ScopedOverride<TerminalPaneFactory> pane_in_place(panes);
        {
            // The window lives inside this block, so it is closed and destroyed before the saved
            // values are read back.
            const WorkingFolder in_working(working.root());
            QVERIFY(in_working.entered());
            DirscopeApp window;
            window.show();
            type_address(window, typed);
            QCOMPARE(current_tab(window)->get_current_path(), folder);
            QCOMPARE(current_tab(window)->tree->get_current_path(), folder);
            QCOMPARE(window.tabs->tabText(0), QFileInfo(folder).fileName());
            QCOMPARE(window.address_bar->text(), folder);
            QCOMPARE(panes.last->cwd, folder);
            window.btn_up->click();
            QCOMPARE(current_tab(window)->get_current_path(), above);
            QVERIFY(window.close());
        }
        // Up was clicked before closing, so the parent is saved: for "two names" that is "S/sub",
        // not "S/sub/x".
        QCOMPARE(stored(fm_settings::OPEN_TABS).toString(), QStringLiteral("[\"%1\"]").arg(above));
        QCOMPARE(stored(fm_settings::LAST_DIRECTORY).toString(), above);
        // The decoy tree still lists just what it was built with, so nothing was created in the
        // working folder either.
        QCOMPARE(working.listing(), QStringList({QStringLiteral("Documents/"), QStringLiteral("sub/"),
                                                 QStringLiteral("sub/x/")}));
    }

    // Text typed and never confirmed is read the way Return reads it by
    // whatever takes the address bar's folder.
    void unconfirmed_relative_text_is_read_in_the_folder_shown_data()
    {
        // `taker` picks the branch of the test that uses the address bar's folder.
        QTest::addColumn<QString>("taker");
        QTest::newRow("the terminal pane shown") << QStringLiteral("terminal");
        QTest::newRow("Quick Access") << QStringLiteral("quick access");
        QTest::newRow("the folder saved at close") << QStringLiteral("close");
    }

    void unconfirmed_relative_text_is_read_in_the_folder_shown()
    {
        QFETCH(QString, taker);
        TempTree tree({{QStringLiteral("S/sub/x/"), {}}});
        TempTree working({{QStringLiteral("sub/x/"), {}}});
        store(fm_settings::OPEN_TABS, QStringLiteral("[\"%1\"]").arg(tree.path(QStringLiteral("S"))));
        FakePaneFactory panes;
        platform::ScopedOverride<TerminalPaneFactory> pane_in_place(panes);
        const QString folder = tree.path(QStringLiteral("S/sub/x"));
        QString taken;
        {
            const WorkingFolder in_working(working.root());
            QVERIFY(in_working.entered());
            DirscopeApp window;
            window.show();
            // No Return follows, so the tab still shows "S" while the address bar already reads
            // "sub/x".
            window.address_bar->setText(QStringLiteral("sub/x"));
            if (taker == QLatin1String("terminal")) {
                window.toggle_terminal();
                // value(0) gives an empty string when no folder was requested, so that case ends
                // in a failed comparison and not in an access out of range.
                taken = panes.last->requests.value(0);
            } else if (taker == QLatin1String("quick access")) {
                window.add_to_quick_access();
                // A new Quick Access entry goes to the end of the list and keeps its path under
                // Qt::UserRole.
                taken = window.note_list->item(window.note_list->count() - 1)->data(Qt::UserRole).toString();
            } else {
                QVERIFY(window.close());
                taken = stored(fm_settings::LAST_DIRECTORY).toString();
            }
        }
        QCOMPARE(taken, folder);
    }

    // A relative folder saved by an older run is read where a new tab
    // stands before its first folder, at home, never below the program's
    // working folder (which holds a decoy of it); the title names it.
    void saved_relative_folders_are_read_at_home_data()
    {
        // An empty `open_tabs` makes the window fall back on `last_directory`; each row fills just
        // one of the two.
        QTest::addColumn<QString>("open_tabs");
        QTest::addColumn<QString>("last_directory");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a saved tab") << QStringLiteral("[\"rel\"]") << QString() << QStringLiteral("rel");
        QTest::newRow("the last folder") << QString() << QStringLiteral("rel") << QStringLiteral("rel");
        // The path is cleaned as well as completed: "rel/../other" becomes "other" below home, and
        // the title follows the cleaned path.
        QTest::newRow("through ..") << QStringLiteral("[\"rel/../other\"]") << QString() << QStringLiteral("other");
    }

    void saved_relative_folders_are_read_at_home()
    {
        QFETCH(QString, open_tabs);
        QFETCH(QString, last_directory);
        QFETCH(QString, shown);
        TempTree home({{QStringLiteral("rel/"), {}}, {QStringLiteral("other/"), {}}});
        TempTree working({{QStringLiteral("rel/"), {}}, {QStringLiteral("other/"), {}}});
        // QDir::homePath() reads HOME on Unix, so the variable has to be set before the window is
        // built.
        const ScopedEnv home_in_place("HOME", QFile::encodeName(home.root()));
        store(fm_settings::OPEN_TABS, open_tabs);
        store(fm_settings::LAST_DIRECTORY, last_directory);
        const WorkingFolder in_working(working.root());
        QVERIFY(in_working.entered());
        DirscopeApp window;
        QCOMPARE(tab_paths(window), QStringList{home.path(shown)});
        QCOMPARE(tab_titles(window), QStringList({shown, QStringLiteral("+")}));
        QCOMPARE(window.address_bar->text(), home.path(shown));
    }

    void view_mode_follows_the_folder()
    {
        DirscopeApp window;
        // Modes are looked up by full folder path. "B" gets no entry and so shows the default, the
        // tree.
        window.view_prefs->paths.insert(at("A"), QStringLiteral("tile"));
        window.view_prefs->paths.insert(at("C"), QStringLiteral("list"));
        type_address(window, at("A"));
        QCOMPARE(window.get_active_view(), current_tab(window)->icon_view);
        type_address(window, at("B"));
        QCOMPARE(window.get_active_view(), current_tab(window)->tree);
        type_address(window, at("C"));
        QCOMPARE(window.get_active_view(), current_tab(window)->list_view);
        // Back leads from "C" to "B", so the mode has to be chosen again when moving through the
        // history, not only for a typed address.
        window.btn_back->click();
        QCOMPARE(window.get_active_view(), current_tab(window)->tree);
        // Every tab reads the window's one preferences object.
        window.add_new_tab(at("A"));
        QCOMPARE(window.get_active_view(), current_tab(window)->icon_view);
        // Compares the pointers, not the contents: with a copy, a mode changed in one place would
        // not reach the other tabs.
        QCOMPARE(current_tab(window)->view_prefs.get(), window.view_prefs.get());
    }

    void new_tabs_open_on_the_current_folder()
    {
        DirscopeApp window;
        QVERIFY(show_active(window));
        type_address(window, at("A"));
        // Takes the focus off the address bar, so the hasFocus() check below shows that opening a
        // tab put it there.
        window.setFocus();
        QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(window.tabs->count(), 3);
        // The tab is inserted before the "+" page, which moves from index 1 to 2.
        QCOMPARE(window.tabs->currentIndex(), 1);
        // A new tab starts a history of its own with just its first folder, so Back has nowhere to
        // go.
        QCOMPARE(current_tab(window)->history, QStringList{at("A")});
        QVERIFY(!window.btn_back->isEnabled());
        QVERIFY(window.address_bar->hasFocus());

        const QTabBar* bar = window.tabs->tabBar();
        // The last tab in the bar is "+"; clicking it opens a folder tab at index 2 instead of
        // leaving the "+" page current.
        QTest::mouseClick(window.tabs->tabBar(), Qt::LeftButton, {}, bar->tabRect(bar->count() - 1).center());
        QCOMPARE(window.tabs->count(), 4);
        QCOMPARE(window.tabs->currentIndex(), 2);
        QCOMPARE(tab_titles(window), QStringList({QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("A"),
                                                  QStringLiteral("+")}));
        QCOMPARE(bar->tabButton(3, QTabBar::RightSide), nullptr);

        // A device folder as the start of a new tab: the title and address
        // show it, the tab itself opens at home.
        type_address(window, QStringLiteral("wpd://Phone/DCIM"));
        QCOMPARE(window.tabs->tabText(2), QStringLiteral("DCIM"));
        window.add_new_tab();
        QCOMPARE(window.tabs->tabText(3), QStringLiteral("DCIM"));
        QCOMPARE(window.address_bar->text(), QStringLiteral("wpd://Phone/DCIM"));
        QCOMPARE(current_tab(window)->get_current_path(), QDir::homePath());
    }

    void closing_tabs_picks_the_neighbour()
    {
        DirscopeApp window;
        QVERIFY(show_active(window));
        window.add_new_tab(at("B"));
        window.add_new_tab(at("C"));
        QCOMPARE(tab_paths(window), QStringList({QDir::homePath(), at("B"), at("C")}));

        window.setFocus();
        // "C" at index 2 is closed. The "+" page slides into that index, yet the tab to the left
        // is chosen, so the user does not land on "+".
        QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(tab_paths(window), QStringList({QDir::homePath(), at("B")}));
        QCOMPARE(window.tabs->currentIndex(), 1);
        QCOMPARE(window.address_bar->text(), at("B"));

        window.add_new_tab(at("C"));
        window.tabs->setCurrentIndex(0);
        // The first tab has no left neighbour, so the one that moves into its place, "B", becomes
        // current.
        window.close_tab(0);
        QCOMPARE(tab_paths(window), QStringList({at("B"), at("C")}));
        QCOMPARE(current_tab(window)->get_current_path(), at("B"));

        // Closing a tab that is not current leaves the current one alone.
        window.close_tab(1);
        QCOMPARE(current_tab(window)->get_current_path(), at("B"));
        QCOMPARE(window.tabs->tabBar()->tabButton(1, QTabBar::RightSide), nullptr);

        // The "+" page current: Ctrl+W and the forwarding slots do nothing.
        window.tabs->setCurrentIndex(1);
        window.close_current_tab();
        window.go_home();
        QCOMPARE(window.tabs->count(), 2);
        QCOMPARE(window.get_active_view(), nullptr);

        // The last tab closes the window, which saves it.
        window.tabs->setCurrentIndex(0);
        window.close_current_tab();
        QVERIFY(!window.isVisible());
        // "B" is still in the saved list although its tab was the one closed, so saving must come
        // before any removal of the last tab.
        QCOMPARE(stored(fm_settings::OPEN_TABS).toString(), QStringLiteral("[\"") + at("B") + QStringLiteral("\"]"));
    }

    void search_text_belongs_to_each_tab()
    {
        DirscopeApp window;
        type_address(window, at("B"));
        window.search_bar->setText(QStringLiteral("Docs"));
        BrowserTab* first = current_tab(window);
        // The filter is kept in lower case, so "Docs" is stored as "docs" and still matches the
        // folder "Docs".
        QCOMPARE(first->proxy_model->name_filter(), QStringLiteral("docs"));
        // A row the filter hides maps to an invalid proxy index. The source model is shared by the
        // tabs, so hiding has to happen in each tab's own proxy.
        QVERIFY(!first->proxy_model->mapFromSource(window.model->index(at("B/other.txt"))).isValid());
        QVERIFY(first->proxy_model->mapFromSource(window.model->index(at("B/Docs"))).isValid());

        window.add_new_tab(at("B"));
        // The search field shows the current tab's filter, and a new tab has none, even on the
        // same folder.
        QCOMPARE(window.search_bar->text(), QString());
        QVERIFY(current_tab(window)->proxy_model->name_filter().isEmpty());
        window.tabs->setCurrentIndex(0);
        QCOMPARE(window.search_bar->text(), QStringLiteral("docs"));
        // Navigating keeps the filter and writes it back in lower case.
        type_address(window, at("A"));
        QCOMPARE(window.search_bar->text(), QStringLiteral("docs"));
    }

    void ctrl_h_changes_only_the_current_tab()
    {
        DirscopeApp window;
        QVERIFY(show_active(window));
        window.add_new_tab(at("A"));
        window.setFocus();
        QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(tab_at(window, 1)->show_hidden_files);
        QVERIFY(!tab_at(window, 0)->show_hidden_files);
        // The argument sets the state rather than flipping it: hidden files are already on here
        // and stay on.
        window.toggle_hidden_files(true);
        QVERIFY(tab_at(window, 1)->show_hidden_files);
    }

    // However a tab comes to show another folder, it starts with nothing
    // selected there, in every view mode: what stayed selected in the folder
    // left would be copied or trashed unseen. A Ctrl+click pick is then all
    // that Copy and Delete take.
    void a_folder_shown_starts_with_nothing_selected_data()
    {
        // Nine ways times three view modes make 27 rows, each named after both, such as "back,
        // tree".
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("mode");
        for (const char* mode : {"tree", "list", "tile"}) {
            for (const char* way : {"double-click", "address bar", "back", "forward", "up", "home", "quick access",
                                    "terminal pane", "restored tab"})
                QTest::addRow("%s, %s", way, mode) << QString::fromLatin1(way) << QString::fromLatin1(mode);
        }
    }

    void a_folder_shown_starts_with_nothing_selected()
    {
        QFETCH(QString, way);
        QFETCH(QString, mode);
        TempTree tree({{QStringLiteral("P/sub/s1"), "1"},
                       {QStringLiteral("P/sub/s2"), "2"},
                       {QStringLiteral("P/f0"), "0"},
                       {QStringLiteral("P/f1"), "1"},
                       {QStringLiteral("P/f2"), "2"}});
        const QString folder = tree.path(QStringLiteral("P"));
        const QString sub = tree.path(QStringLiteral("P/sub"));
        // These ways need a tab that begins in the subfolder: "back" has to return to it, "up" to
        // leave it and "restored tab" to open straight on it. The others begin in "P".
        const bool starts_in_sub = way == QLatin1String("back") || way == QLatin1String("up")
            || way == QLatin1String("restored tab");
        // With no entries under "paths", the default mode holds for both folders, so the same view
        // is in use before and after the move.
        store(fm_settings::VIEW_PREFS,
              QVariantMap{{QStringLiteral("default"), mode}, {QStringLiteral("paths"), QVariantMap()}});
        store(fm_settings::OPEN_TABS, QStringLiteral("[\"%1\"]").arg(starts_in_sub ? sub : folder));
        // The optional lets HOME change for one way only and still keeps the change in force until
        // the test ends.
        std::optional<ScopedEnv> home;
        if (way == QLatin1String("home"))
            home.emplace("HOME", QFile::encodeName(sub));
        FakePaneFactory panes;
        platform::ScopedOverride<TerminalPaneFactory> pane_in_place(panes);
        DirscopeApp window;
        window.show();

        // Everything the view shows selected, once `row` is among it.
        const auto select_all_showing = [&](const QString& row) {
            QAbstractItemView* view = view_showing(window, row);
            if (!view)
                return false;
            // Sends the platform's own key binding for Select All, as a user would.
            QTest::keySequence(view, QKeySequence::keyBindings(QKeySequence::SelectAll).first());
            // Reports whether something was selected; without that, the empty selection checked
            // later would prove nothing.
            return view->selectionModel()->hasSelection();
        };
        if (way == QLatin1String("double-click")) {
            // Its first click selects the folder entered.
            QAbstractItemView* view = view_showing(window, sub);
            QVERIFY(view);
            const QPoint on_sub = view->visualRect(row_of(window, sub)).center();
            // A widget gets a double click as its own event after the click.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, on_sub);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, on_sub);
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, on_sub);
        } else if (way == QLatin1String("address bar")) {
            QVERIFY(select_all_showing(sub));
            type_address(window, sub);
        } else if (way == QLatin1String("back")) {
            // Goes to "P" first and selects there, so that Back has a selection to leave behind.
            type_address(window, folder);
            QVERIFY(select_all_showing(sub));
            window.btn_back->click();
        } else if (way == QLatin1String("forward")) {
            // Forward needs a step back first, and the selection is made in "P" just before
            // leaving it again.
            type_address(window, sub);
            window.btn_back->click();
            QVERIFY(select_all_showing(sub));
            window.btn_forward->click();
        } else if (way == QLatin1String("up")) {
            QVERIFY(select_all_showing(tree.path(QStringLiteral("P/sub/s1"))));
            window.btn_up->click();
        } else if (way == QLatin1String("home")) {
            QVERIFY(select_all_showing(sub));
            window.btn_home->click();
        } else if (way == QLatin1String("quick access")) {
            QVERIFY(select_all_showing(sub));
            // Giving the list as parent appends the item and hands its ownership to the list.
            auto* item = new QListWidgetItem(QStringLiteral("sub"), window.note_list);
            item->setData(Qt::UserRole, sub);
            Q_EMIT window.note_list->itemClicked(item);
        } else if (way == QLatin1String("terminal pane")) {
            QVERIFY(select_all_showing(sub));
            QVERIFY(panes.last);
            // Acts as if the shell in the pane had changed folder, which the tab has to follow.
            panes.last->cd(sub);
        }
        // "restored tab" matches no branch above, since building the window was already its way
        // in. "up" alone ends in "P"; the others end in the subfolder.
        const bool went_up = way == QLatin1String("up");
        QCOMPARE(current_tab(window)->get_current_path(), went_up ? folder : sub);

        const QString pick = tree.path(went_up ? QStringLiteral("P/f1") : QStringLiteral("P/sub/s1"));
        QAbstractItemView* view = view_showing(window, pick);
        QVERIFY(view);
        // Checked before the click, because the Ctrl+click adds to the selection and would make it
        // non-empty.
        QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
        ctrl_click(view, row_of(window, pick));
        QTest::keySequence(view, QKeySequence::keyBindings(QKeySequence::Copy).first());
        QCOMPARE(clipboard_paths(), QStringList{pick});

        FakePrompter prompter;
        QString question;
        // Answers the confirmation in the user's place and keeps its text. `question` is captured
        // by reference, so it has to stay alive for as long as the dialog may come up.
        prompter.on_dialog = [&question](QDialog& dialog) {
            if (const auto* label = dialog.findChild<QLabel*>())
                question = label->text();
            return int(QDialog::Accepted);
        };
        // Has to exist before Delete is pressed, or the key would reach the trash that was in
        // place before.
        NotingTrash trash;
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(trash.trashed, QStringList{pick});
        QCOMPARE(question, QStringLiteral("Are you sure you want to move ") + QFileInfo(pick).fileName()
                     + QStringLiteral(" to the trash?"));
    }

    void tabs_come_back_after_a_restart_data()
    {
        QTest::addColumn<QString>("open_tabs");
        QTest::addColumn<QString>("last_directory");
        QTest::addColumn<int>("active");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<int>("current");
        const QString a = at("A");
        const QString b = at("B");
        const QString c = at("C");
        // Writes the list the way the window saves it, with a comma and a space between quoted
        // paths; the paths are not escaped.
        const auto json = [](const QStringList& list) {
            return QStringLiteral("[\"") + list.join(QStringLiteral("\", \"")) + QStringLiteral("\"]");
        };
        QTest::newRow("all there") << json({a, b, c}) << QString() << 1 << QStringList({a, b, c}) << 1;
        // Skipping the gone folder leaves "A" at 0 and "C" at 1, so the saved index 2 now names
        // the "+" page. It is not used, and the last tab opened stays current.
        QTest::newRow("gone folder skipped")
            << json({a, at("gone"), c}) << QString() << 2 << QStringList({a, c}) << 1;
        QTest::newRow("index of the plus tab ignored") << json({a, b}) << QString() << 2 << QStringList({a, b}) << 1;
        // No saved tab can be opened, so the last folder takes over, just as it does when the list
        // cannot be parsed.
        QTest::newRow("only gone folders") << json({at("gone")}) << b << 0 << QStringList{b} << 0;
        QTest::newRow("not json") << QStringLiteral("{oops") << c << 0 << QStringList{c} << 0;
        // The number 5 ends the reading: "A" before it is opened, but "B" after it is not,
        // although that folder exists.
        QTest::newRow("not a path stops")
            << QStringLiteral("[\"") + a + QStringLiteral("\", 5, \"") + b + QStringLiteral("\"]") << QString() << 0
            << QStringList{a} << 0;
        // With no saved tabs and a last folder that is gone, home is what remains.
        QTest::newRow("nothing at all") << QString() << at("gone") << 0 << QStringList{QDir::homePath()} << 0;
    }

    void tabs_come_back_after_a_restart()
    {
        QFETCH(QString, open_tabs);
        QFETCH(QString, last_directory);
        QFETCH(int, active);
        QFETCH(QStringList, tabs);
        QFETCH(int, current);
        store(fm_settings::OPEN_TABS, open_tabs);
        store(fm_settings::LAST_DIRECTORY, last_directory);
        store(fm_settings::ACTIVE_TAB_INDEX, active);
        DirscopeApp window;
        QCOMPARE(tab_paths(window), tabs);
        QCOMPARE(window.tabs->currentIndex(), current);
        // The address bar has to follow the restored current tab, not the tab that was opened
        // last.
        QCOMPARE(window.address_bar->text(), tabs.at(current));
    }

    void closing_saves_what_the_restart_restores()
    {
        {
            DirscopeApp window;
            window.show();
            type_address(window, at("A"));
            window.add_new_tab(at("gone")); // opens at home
            window.add_new_tab(at("C"));
            // Takes the tab opened on "C" to a device address, so "C" itself is not among the
            // saved folders.
            window.navigate_to(QStringLiteral("wpd://Phone"));
            window.add_new_tab(at("B"));
            window.tabs->setCurrentIndex(1);
            QVERIFY(window.close());
        }
        // The device address is saved like any other path, at its place in the tab order.
        QCOMPARE(stored(fm_settings::OPEN_TABS).toString(),
                 QStringLiteral("[\"%1\", \"%2\", \"wpd://Phone\", \"%3\"]").arg(at("A"), QDir::homePath(), at("B")));
        QCOMPARE(stored(fm_settings::ACTIVE_TAB_INDEX).toInt(), 1);
        // The folder saved as the last one is that of the current tab, here the second, and not of
        // the tab opened last.
        QCOMPARE(stored(fm_settings::LAST_DIRECTORY).toString(), QDir::homePath());

        // The device tab does not come back; the saved index still names
        // the second tab.
        DirscopeApp again;
        QCOMPARE(tab_paths(again), QStringList({at("A"), QDir::homePath(), at("B")}));
        // The index still fits because the tab that was dropped stood at 2, behind it; only "B"
        // moved down, from 3 to 2.
        QCOMPARE(again.tabs->currentIndex(), 1);
    }
};

DIRSCOPE_TEST_MAIN(TestMainWindowTabs)
#include "tst_main_window_tabs.moc"
