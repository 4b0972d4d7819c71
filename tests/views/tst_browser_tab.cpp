/*
 * Exercises one browser tab from start folder to history, view choice, hidden files, clipboard and
 * error notices. The tabs share one file system model and one preferences object, while each has
 * its own history, filter and views. A path given to a tab is checked and tidied, entered in the
 * history, shown in the view the preferences choose and announced by a signal; the tests follow it
 * through these stages. The model fills in and notices changes in its own time, so tests that
 * depend on its rows wait for them. The class's tree of files is shared too, so a test that moves
 * a file puts it back.
 */
#include "fake_prompter.h"
#include "fs_fixture.h"
#include "lossy_twins.h"
#include "opened_urls.h"
#include "scoped_env.h"
#include "temp_tree.h"
#include "test_env.h"
#include "views/file_views/file_icon_view.h"
#include "views/file_views/file_list_view.h"
#include "views/file_views/file_tree_view.h"
#include "views/file_views/name_dialog.h"
#include "views/models/dot_file_proxy_model.h"
#include "views/operations/view_names.h"
#include "views/tabs/browser_tab.h"
#include "working_folder.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTreeView>

namespace {

// Gives the first argument of each recorded signal as text, in the order sent, so that one
// comparison covers both the number of signals and their paths.
QStringList emitted(const QSignalSpy& spy)
{
    QStringList paths;
    for (const QList<QVariant>& arguments : spy)
        paths.append(arguments.first().toString());
    return paths;
}

} // namespace

class TestBrowserTab : public QObject {
    Q_OBJECT

    TempTree m_tree{{{QStringLiteral("A/sub/deep.txt"), "d"},
                     {QStringLiteral("B/b.txt"), "b"},
                     {QStringLiteral("C/"), {}},
                     {QStringLiteral("D/"), {}},
                     {QStringLiteral("A/note.txt"), "n"},
                     {QStringLiteral("A/.dotted"), "x"}}};
    // One model serves the tabs of all the tests, so what it has already listed stays known from
    // test to test.
    QFileSystemModel m_model;
    // Each tab gets this same pointer, so a change made through it is seen by tabs that already
    // exist.
    SharedViewPrefs m_prefs = std::make_shared<ViewPrefs>();

    QString at(const char* relative) const { return m_tree.path(QString::fromLatin1(relative)); }

private Q_SLOTS:
    void initTestCase()
    {
        m_model.setRootPath(QDir::rootPath());
        // Hidden entries must be let through here: whether dot files show is decided later, by
        // each tab's own proxy model, which can only hide what this model holds.
        m_model.setFilter(QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Files | QDir::Hidden);
    }

    // Resets the object in place and keeps the pointer, so the view modes one test or row has set
    // do not choose the views of the next.
    void init() { *m_prefs = ViewPrefs(); }

    void start_path_or_home_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("shown");
        QTest::newRow("existing folder") << at("A") << at("A");
        // The text tidies to A: the doubled slash and the dot drop out, and sub is undone by the
        // two dots.
        QTest::newRow("untidy") << at("A") + QStringLiteral("//sub/./..") << at("A");
        QTest::newRow("missing") << at("nothing") << QDir::homePath();
        QTest::newRow("empty") << QString() << QDir::homePath();
    }

    void start_path_or_home()
    {
        QFETCH(QString, start);
        QFETCH(QString, shown);
        BrowserTab tab(&m_model, m_prefs, start);
        // The history holds the folder really shown, not the text given: a missing start folder
        // leaves the home folder as its one entry.
        QCOMPARE(tab.history, QStringList{shown});
        QCOMPARE(tab.history_index, 0);
        QCOMPARE(tab.get_current_path(), shown);
        QCOMPARE(tab.get_active_view(), tab.tree);
        QVERIFY(!tab.show_hidden_files);
    }

    void navigation_builds_the_history()
    {
        BrowserTab tab(&m_model, m_prefs, at("A"));
        // Made after the tab, so the start folder is not among the paths it records.
        QSignalSpy changed(&tab, &BrowserTab::path_changed);
        tab.navigate_to(at("B"));
        tab.navigate_to(at("A"));
        // The same folder again: no entry, but the view is redone and announced.
        tab.navigate_to(at("A") + QLatin1Char('/'));
        // Nothing there: ignored, nothing announced.
        tab.navigate_to(at("nothing"));
        // A file passes like a folder.
        tab.navigate_to(at("A/note.txt"));
        // Five calls give four entries and four signals, but not from the same calls: the repeated
        // A is announced without an entry, and the missing folder gives neither.
        QCOMPARE(tab.history, QStringList({at("A"), at("B"), at("A"), at("A/note.txt")}));
        QCOMPARE(tab.history_index, 3);
        QCOMPARE(emitted(changed), QStringList({at("B"), at("A"), at("A"), at("A/note.txt")}));
        // The proxy model keeps its path in lower case, so the expected path is lowered too.
        QCOMPARE(tab.proxy_model->current_path(), at("A/note.txt").toLower());
    }

    // A typed folder holding a NUL names no folder: the tab stays where it
    // is, never in the folder the part before the NUL names, and says why.
    void a_folder_named_with_a_nul_is_not_entered()
    {
        BrowserTab tab(&m_model, m_prefs, at("A"));
        // The part before the NUL is the existing folder B, so a path cut short there would be
        // entered and would show up in the history.
        const QString typed = at("B") + QChar(u'\0') + QStringLiteral("x");
        tab.navigate_to(typed);
        QCOMPARE(tab.history, QStringList{at("A")});
        // The tab is never shown on the screen, so isVisible would be false either way; isHidden
        // tells whether the notice itself is switched off.
        QVERIFY(!tab.notice->isHidden());
        QCOMPARE(tab.notice->text(), QStringLiteral("Cannot show ") + typed
                                         + QStringLiteral(": the name holds a NUL character, which no file name can hold."));
    }

    void back_and_forward_walk_the_history()
    {
        BrowserTab tab(&m_model, m_prefs, at("A"));
        tab.navigate_to(at("B"));
        tab.navigate_to(at("C"));
        QSignalSpy changed(&tab, &BrowserTab::path_changed);
        tab.go_back();
        tab.go_back();
        tab.go_back(); // at the first entry: nothing
        QCOMPARE(tab.history_index, 0);
        tab.go_forward();
        // The four steps since the spy was made give three signals: the third step back met the
        // start of the history and announced nothing.
        QCOMPARE(emitted(changed), QStringList({at("B"), at("A"), at("B")}));
        QCOMPARE(tab.tree->get_current_path(), at("B"));
        // Going back keeps the filter's protected folder where the last
        // navigation put it.
        QCOMPARE(tab.proxy_model->current_path(), at("C").toLower());

        tab.go_back();
        tab.navigate_to(at("D"));
        // The tab stood at A with B and C ahead of it. Going somewhere new drops both, so nothing
        // is left to go forward to.
        QCOMPARE(tab.history, QStringList({at("A"), at("D")}));
        // Empties the spy, so that what follows is judged on the last step forward alone.
        changed.clear();
        tab.go_forward(); // at the last entry: nothing
        QVERIFY(changed.isEmpty());
    }

    void up_and_home_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("history");
        QTest::newRow("folder") << at("A/sub") << QStringList({at("A/sub"), at("A")});
        // There is nothing above the root, so going up shows it again without a new entry.
        QTest::newRow("root stays") << QStringLiteral("/") << QStringList({QStringLiteral("/")});
        QTest::newRow("device folder") << QStringLiteral("wpd://Phone/DCIM")
                                       << QStringList({QStringLiteral("wpd://Phone/DCIM"), QStringLiteral("wpd://Phone")});
        // Above the device's top is "wpd:", which no local folder answers.
        QTest::newRow("device top") << QStringLiteral("wpd://Phone") << QStringList({QStringLiteral("wpd://Phone")});
    }

    void up_and_home()
    {
        QFETCH(QString, from);
        QFETCH(QStringList, history);
        // Starts in a folder that is no row's own, so the first history entry is always C and the
        // comparison can skip it with mid(1).
        BrowserTab tab(&m_model, m_prefs, at("C"));
        tab.navigate_to(from);
        QSignalSpy changed(&tab, &BrowserTab::path_changed);
        tab.go_up();
        QCOMPARE(tab.history.mid(1), history);
        // The root is announced again although its history does not grow, so it counts one signal
        // like the ordinary folders. Only the top of a device gives none, as going up from there
        // is refused.
        QCOMPARE(changed.size(), from == QLatin1String("wpd://Phone") ? 0 : 1);
        tab.go_home();
        QCOMPARE(tab.get_current_path(), QDir::homePath());
    }

    // Relative text is read in the folder the tab shows, never below the
    // program's working folder, which holds a decoy of every name here.
    void relative_text_is_read_in_the_folder_shown_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a name") << at("A") << QStringLiteral("sub") << at("A/sub");
        QTest::newRow("up") << at("A/sub") << QStringLiteral("..") << at("A");
        QTest::newRow("two names") << m_tree.root() << QStringLiteral("A/sub") << at("A/sub");
        // Read step by step: into sub, back up to A, into sub again, with the doubled and final
        // slashes dropped.
        QTest::newRow("untidy") << at("A") << QStringLiteral("./sub//../sub/") << at("A/sub");
        // Empty text means the folder already shown, not the home folder as it does for the start
        // path.
        QTest::newRow("empty") << at("A") << QString() << at("A");
        QTest::newRow("in a device folder")
            << QStringLiteral("wpd://Phone/DCIM") << QStringLiteral("Camera") << QStringLiteral("wpd://Phone/DCIM/Camera");
        QTest::newRow("up in a device folder")
            << QStringLiteral("wpd://Phone/DCIM") << QStringLiteral("..") << QStringLiteral("wpd://Phone");
        // Above the device's top folder: nothing.
        QTest::newRow("above a device") << QStringLiteral("wpd://Phone") << QStringLiteral("../sub")
                                        << QStringLiteral("wpd://Phone");
    }

    void relative_text_is_read_in_the_folder_shown()
    {
        QFETCH(QString, from);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // Each of these exists below the working folder, so a name wrongly read there would be
        // found and entered, and the comparison would catch it.
        TempTree working({{QStringLiteral("sub/"), {}}, {QStringLiteral("A/sub/"), {}}, {QStringLiteral("Camera/"), {}}});
        const WorkingFolder in_working(working.root());
        // Without this check a failed change of folder would leave the decoys out of play, and the
        // test would pass without proving anything.
        QVERIFY(in_working.entered());
        BrowserTab tab(&m_model, m_prefs, at("C"));
        tab.navigate_to(from);
        tab.navigate_to(typed);
        QCOMPARE(tab.get_current_path(), shown);
        QCOMPARE(tab.history.last(), shown);
        // A device path is shown by another view and leaves the tree view on its earlier folder,
        // so only local paths are compared there.
        if (!BrowserTab::is_device_path(shown))
            QCOMPARE(tab.tree->get_current_path(), shown);
    }

    void device_paths_go_to_the_device_view()
    {
        BrowserTab tab(&m_model, m_prefs, at("A"));
        QSignalSpy changed(&tab, &BrowserTab::path_changed);
        tab.navigate_to(QStringLiteral("wpd://Phone//DCIM"));
        // A device path keeps its doubled slash, unlike a local path, which is tidied before it is
        // stored.
        QCOMPARE(tab.get_current_path(), QStringLiteral("wpd://Phone//DCIM"));
        QCOMPARE(tab.get_active_view(), tab.wpd_view);
        // The position in the stack is checked as well as the view, because get_active_view alone
        // would not show which page is in front.
        QCOMPARE(tab.view_stack->currentIndex(), 3);
        QCOMPARE(emitted(changed), QStringList{QStringLiteral("wpd://Phone//DCIM")});
        // The filter keeps protecting the last local folder.
        QCOMPARE(tab.proxy_model->current_path(), at("A").toLower());
        tab.go_back();
        QCOMPARE(tab.get_active_view(), tab.tree);
    }

    void view_mode_comes_from_the_shared_preferences()
    {
        m_prefs->default_mode = QStringLiteral("list");
        // An entry for a folder comes before the default mode, and holds for that folder alone: A
        // opens as tiles, while A/sub below it falls back to the list.
        m_prefs->paths.insert(at("A"), QStringLiteral("tile"));
        BrowserTab tab(&m_model, m_prefs, at("A"));
        QCOMPARE(tab.get_active_view(), tab.icon_view);
        QCOMPARE(tab.icon_view->get_current_path(), at("A"));

        tab.navigate_to(at("A/sub"));
        QCOMPARE(tab.get_active_view(), tab.list_view);
        QCOMPARE(tab.list_view->get_current_path(), at("A/sub"));

        // The window's object changed in place reaches the tab at its next
        // update; the list view keeps its old root meanwhile.
        m_prefs->default_mode = QStringLiteral("no such mode");
        tab.navigate_to(at("B"));
        // A mode nobody knows falls back to the tree view rather than leaving the tab with no
        // view.
        QCOMPARE(tab.get_active_view(), tab.tree);
        QCOMPARE(tab.tree->get_current_path(), at("B"));
        QCOMPARE(tab.list_view->get_current_path(), at("A/sub"));
        tab.go_back();
        QCOMPARE(tab.get_active_view(), tab.tree);
        // A/sub was shown as a list before. The mode is worked out afresh on going back, not
        // remembered with the history entry, so it now opens in the tree view.
        QCOMPARE(tab.tree->get_current_path(), at("A/sub"));
    }

    void hidden_files_switch_is_per_tab()
    {
        BrowserTab first(&m_model, m_prefs, at("A"));
        BrowserTab second(&m_model, m_prefs, at("A"));
        // Without an argument the switch flips; with one it is set to that value.
        first.toggle_hidden_files();
        QVERIFY(first.show_hidden_files);
        QVERIFY(first.proxy_model->show_dot());
        QVERIFY(!second.show_hidden_files);
        QVERIFY(!second.proxy_model->show_dot());
        first.toggle_hidden_files(false);
        // The second tab is already off. It must stay off, which shows that the argument sets the
        // state and does not flip it.
        second.toggle_hidden_files(false);
        QVERIFY(!first.proxy_model->show_dot());
        QVERIFY(!second.proxy_model->show_dot());
        first.toggle_hidden_files(true);
        QVERIFY(first.proxy_model->show_dot());
    }

    void double_click_enters_folders_and_opens_files()
    {
        // Records the addresses that would be opened, so the test can compare them.
        OpenedUrls urls;
        BrowserTab tab(&m_model, m_prefs, at("A"));
        // The views work on the proxy model, so an index of the file system model has to be mapped
        // first; the signals below carry what a real double click would.
        const QModelIndex sub = tab.proxy_model->mapFromSource(m_model.index(at("A/sub")));
        const QModelIndex note = tab.proxy_model->mapFromSource(m_model.index(at("A/note.txt")));
        QVERIFY(sub.isValid());
        QVERIFY(note.isValid());
        // Sent from the list view although the tree view is active: the tab listens to its views
        // whichever of them is in front.
        Q_EMIT tab.list_view->doubleClicked(note);
        QCOMPARE(urls.urls, QList<QUrl>{QUrl::fromLocalFile(at("A/note.txt"))});
        QCOMPARE(tab.get_current_path(), at("A"));
        Q_EMIT tab.tree->doubleClicked(sub);
        QCOMPARE(tab.get_current_path(), at("A/sub"));
    }

    void clipboard_goes_through_the_active_view()
    {
        // Makes the tile view the active one for B, so the cut below and the tab's own paste meet
        // in the same view.
        m_prefs->paths.insert(at("B"), QStringLiteral("tile"));
        BrowserTab tab(&m_model, m_prefs, at("B"));
        tab.icon_view->cut_to_clipboard(at("B/b.txt"));
        // The tile view cut it, so the tab's paste moves it.
        tab.paste_files(at("C"));
        // The file is in C and gone from B, so the paste was a move: the view still knew of its
        // cut.
        QVERIFY(QFileInfo::exists(at("C/b.txt")));
        QVERIFY(!QFileInfo::exists(at("B/b.txt")));
        tab.copy_to_clipboard(at("C/b.txt"));
        // A copy ends the pending cut. The tab's call must have reached the tile view, as that is
        // where the cut paths are kept.
        QVERIFY(tab.icon_view->_cut_paths.isEmpty());
        tab.navigate_to(QStringLiteral("wpd://Phone"));
        tab.paste_files(at("C")); // the device view: nothing
        // The clipboard still holds C/b.txt, and pasting it into its own folder would make a file
        // of this name.
        QVERIFY(!QFileInfo::exists(at("C/b - Copy.txt")));
        // Puts the shared tree back for the tests that follow.
        QVERIFY(QFile::rename(at("C/b.txt"), at("B/b.txt")));
    }

    // The view cannot show names that are not UTF-8, nor so select them:
    // Select All says how many items it leaves out, and a Cut and Paste of
    // the selection leaves them where they are. Each view says so.
    void select_all_says_what_it_leaves_out_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("details") << QStringLiteral("tree");
        QTest::newRow("list") << QStringLiteral("list");
        QTest::newRow("tiles") << QStringLiteral("tile");
    }

    void select_all_says_what_it_leaves_out()
    {
        QFETCH(QString, mode);
        TempTree tree({{QStringLiteral("here/"), {}}, {QStringLiteral("there/"), {}}});
        // Together with the folders planted next, this makes six entries: four the model can list
        // and two whose names are not UTF-8.
        lossy_twins::plant_files(tree.path(QStringLiteral("here")), "caf", ".txt");
        lossy_twins::plant_folders(tree.path(QStringLiteral("here")), "sub");
        m_prefs->paths.insert(tree.path(QStringLiteral("here")), mode);
        BrowserTab tab(&m_model, m_prefs, tree.path(QStringLiteral("here")));
        // The three views have no common selection calls on the widget type, so the cast reaches
        // the actions they share and one test body serves each mode.
        auto* view = dynamic_cast<FileViewActions*>(tab.get_active_view());
        QVERIFY(view);
        // The model lists a folder in the background. Selecting before all four rows are there
        // would select too few.
        QTRY_COMPARE(tab.proxy_model->rowCount(tab.proxy_model->mapFromSource(m_model.index(tree.path(QStringLiteral("here"))))), 4);
        QVERIFY(tab.notice->isHidden());

        // Sent as a key press, because it is the view's own handling of Select All that raises the
        // notice.
        QTest::keySequence(tab.get_active_view(), QKeySequence::keyBindings(QKeySequence::SelectAll).first());
        QVERIFY(!tab.notice->isHidden());
        QCOMPARE(tab.notice->text(),
                 QStringLiteral("2 items here are not shown: their names are not UTF-8 (the terminal shows them)."));
        QCOMPARE(view->get_selected_paths().size(), 4);

        FakePrompter prompter;
        view->cut_to_clipboard();
        view->paste_files(tree.path(QStringLiteral("there")));
        QVERIFY(prompter.boxes.isEmpty());
        // The path and the names are compared as bytes, since the names left behind are the ones
        // text cannot hold unchanged.
        const QByteArray here = fsops::encode(tree.path(QStringLiteral("here")));
        // What must remain is exactly the two entries left out, with the folder's whole contents.
        // A folder's key ends in a slash and its value is empty.
        const QMap<QByteArray, QByteArray> left{{lossy_twins::real("caf", ".txt"), "real"},
                                                {lossy_twins::real("sub") + '/', {}},
                                                {lossy_twins::real("sub") + "/deeper/", {}},
                                                {lossy_twins::real("sub") + "/inside.txt", "real"}};
        QCOMPARE(fs_fixture::tree_named(here), left);

        // The notice belongs to the folder: the next one shown clears it.
        tab.navigate_to(tree.path(QStringLiteral("there")));
        QVERIFY(tab.notice->isHidden());
    }

    // A start folder the views cannot hold opens home, never a lossy twin.
    void start_path_the_views_cannot_hold_opens_home()
    {
        TempTree tree({{QStringLiteral("names/"), {}}});
        lossy_twins::plant_folders(tree.path(QStringLiteral("names")), "sub");
        // The folder exists on disk, so it is not refused as missing but because the views could
        // not name it.
        BrowserTab tab(&m_model, m_prefs, lossy_twins::path_of(tree.path(QStringLiteral("names")), lossy_twins::real("sub")));
        QCOMPARE(tab.history, QStringList{QDir::homePath()});
        QCOMPARE(tab.tree->get_current_path(), QDir::homePath());
    }

    // A home folder whose name is not UTF-8 is one the views cannot hold:
    // going home says so, and never shows its twin.
    void a_home_the_views_cannot_hold_shows_no_twin()
    {
        TempTree tree;
        lossy_twins::plant_folders(tree.root(), "home");
        const QString real = lossy_twins::path_of(tree.root(), lossy_twins::real("home"));
        // QDir::homePath reads HOME on Unix, so this must be in place before the tab asks for the
        // home folder.
        const ScopedEnv home("HOME", fsops::encode(real));
        BrowserTab tab(&m_model, m_prefs, at("C"));
        tab.go_home();
        // The refused home leaves no entry, so the tab stays in C as if nothing had been asked.
        QCOMPARE(tab.history, QStringList{at("C")});
        QCOMPARE(tab.tree->get_current_path(), at("C"));
        QVERIFY(!tab.notice->isHidden());
        QCOMPARE(tab.notice->text(), view_names::cannot_show(real));

        // With an empty start path the tab begins at home, which cannot be shown either, and here
        // there is no earlier folder to stay in.
        BrowserTab at_home(&m_model, m_prefs, QString());
        // No folder was entered, so the history is empty, while the current path still names the
        // home folder asked for.
        QCOMPARE(at_home.history, QStringList());
        QCOMPARE(at_home.get_current_path(), real);
        QVERIFY(!at_home.notice->isHidden());
    }

    // A tab whose folder is gone falls back to the drive list, which is no
    // folder: nothing is made or pasted there, and nothing lands in the
    // program's working folder in its place. Each action says why, before
    // it asks for a name.
    void nothing_is_made_where_no_folder_is_shown_data()
    {
        // The text steers the test below: a leading "cut" cuts the source where other rows copy
        // it, the words after "menu " name the menu entry to choose, and "keys" presses the paste
        // keys.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("failure");
        const QString paste = QStringLiteral("Failed to paste: ");
        QTest::newRow("New Folder") << QStringLiteral("menu New Folder") << QStringLiteral("Failed to create folder: ");
        QTest::newRow("New File") << QStringLiteral("menu New File") << QStringLiteral("Failed to create file: ");
        QTest::newRow("Paste a copy from the menu") << QStringLiteral("menu Paste") << paste;
        QTest::newRow("Paste a cut from the menu") << QStringLiteral("cut, menu Paste") << paste;
        QTest::newRow("Paste a copy with the keys") << QStringLiteral("keys") << paste;
        QTest::newRow("Paste a cut with the keys") << QStringLiteral("cut, keys") << paste;
        // Nothing to describe either: no dialog of a file that is not there.
        QTest::newRow("Properties") << QStringLiteral("menu Properties")
                                    << QStringLiteral("Failed to show properties: No folder is shown");
    }

    void nothing_is_made_where_no_folder_is_shown()
    {
        QFETCH(QString, action);
        QFETCH(QString, failure);
        TempTree tree({{QStringLiteral("H/p1/q/"), {}}, {QStringLiteral("source.txt"), "s"}});
        const QString source = tree.path(QStringLiteral("source.txt"));
        // Keeps the parent folder H listed in the shared model, which watches the folders it lists
        // and so notices the rename made in H.
        BrowserTab parent_shown(&m_model, m_prefs, tree.path(QStringLiteral("H")));
        BrowserTab gone(&m_model, m_prefs, tree.path(QStringLiteral("H/p1/q")));
        // The view needs a real size on the screen, since the menu is asked for at a point worked
        // out from its viewport.
        gone.resize(600, 400);
        gone.show();
        FileTreeView* view = gone.tree;
        QVERIFY(view->rootIndex().isValid());
        // Renames the folder above the one shown, so the tab's path stops existing although its
        // folder is still on disk as H/p2/q.
        QVERIFY(QFile::rename(tree.path(QStringLiteral("H/p1")), tree.path(QStringLiteral("H/p2"))));
        // The model notices the rename some time later, and the test must not act while the view
        // still has its folder.
        QTRY_VERIFY(!view->rootIndex().isValid());
        QCOMPARE(view->get_current_path(), QString());

        if (action.startsWith(QLatin1String("cut")))
            view->cut_to_clipboard(source);
        else
            view->copy_to_clipboard(source);
        FakePrompter prompter;
        // Answers stand ready for both ways of asking for a name, so an action that did ask would
        // go on to make something the listings reveal.
        prompter.text_answer = QStringLiteral("NF3");
        prompter.on_dialog = [](QDialog& dialog) {
            if (auto* name = dynamic_cast<NameDialog*>(&dialog))
                name->line_edit->setText(QStringLiteral("NF4"));
            return int(QDialog::Accepted);
        };
        TempTree working;
        const QString was = QDir::currentPath();
        // An empty path joined to a name would land in the working folder, so this is made an
        // empty folder of the test's own where a single new entry shows.
        QVERIFY(QDir::setCurrent(working.root()));
        if (action.contains(QLatin1String("menu"))) {
            // section takes what follows "menu ", so "cut, menu Paste" gives "Paste".
            prompter.menu_choices = {action.section(QStringLiteral("menu "), 1)};
            // A point in the bottom right corner lies on no row, so the menu is the one for the
            // folder and not for an item.
            const QPoint empty(view->viewport()->width() - 5, view->viewport()->height() - 5);
            QVERIFY(!view->indexAt(empty).isValid());
            QContextMenuEvent event(QContextMenuEvent::Mouse, empty, view->viewport()->mapToGlobal(empty));
            QApplication::sendEvent(view->viewport(), &event);
            QCOMPARE(prompter.menus.size(), 1);
        } else {
            QTest::keySequence(view, QKeySequence::keyBindings(QKeySequence::Paste).first());
        }
        // Goes back before the listings are compared: a failed comparison returns at once and
        // would leave later tests in the temporary folder.
        QVERIFY(QDir::setCurrent(was));

        QCOMPARE(working.listing(), QStringList());
        // Only the rename shows. The source file is still in its place, even in the rows that cut
        // it.
        QCOMPARE(tree.listing(), QStringList({QStringLiteral("H/"), QStringLiteral("H/p2/"), QStringLiteral("H/p2/q/"),
                                              QStringLiteral("source.txt")}));
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes.first().title, QStringLiteral("Error"));
        QVERIFY2(prompter.boxes.first().text.startsWith(failure), qPrintable(prompter.boxes.first().text));
        // With neither a text prompt nor a dialog recorded, the refusal came before a name was
        // asked for.
        QVERIFY(prompter.text_prompts.isEmpty());
        QVERIFY(prompter.dialog_titles.isEmpty());
    }

    void console_requests_of_every_view_reach_the_tab()
    {
        BrowserTab tab(&m_model, m_prefs, at("A"));
        QSignalSpy console(&tab, &BrowserTab::open_terminal_requested);
        // Only the tree view is active here, yet each view's request comes out as the tab's own
        // signal, with the path unchanged and in the order asked.
        tab.tree->open_in_console(at("A"));
        tab.list_view->open_in_console(at("B"));
        tab.icon_view->open_in_console(at("C"));
        QCOMPARE(emitted(console), QStringList({at("A"), at("B"), at("C")}));
    }
};

DIRSCOPE_TEST_MAIN(TestBrowserTab)
#include "tst_browser_tab.moc"
