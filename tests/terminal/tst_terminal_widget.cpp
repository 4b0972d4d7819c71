/*
 * Drives a real TerminalWidget through key presses, clicks, menu actions and public methods, and
 * checks the tabs, sessions, menus and stored settings that result. The settings are the state
 * shared between tests: init() empties them, a test may seed keys through store(), and the widget
 * reads them while it is being built, so seeding has to come before construction. Changes made
 * later are checked on the widget and, where they should last, in the store. Dialogs are answered
 * by a fake prompter whose callback runs while the dialog exists, and the update answers come from
 * a local HTTP server.
 */
#include "common/app_identity.h"
#include "common/name_text.h"
#include "fake_terminal_prompter.h"
#include "http_test_server.h"
#include "log_capture.h"
#include "opened_urls.h"
#include "platform/release_platform.h"
#include "services/update_check_thread.h"
#include "session_helpers.h"
#include "temp_tree.h"
#include "terminal/plugin_manager.h"
#include "terminal/session/terminal_session.h"
#include "terminal/themes.h"
#include "terminal/widget/font_menu.h"
#include "terminal/widget/terminal_settings.h"
#include "terminal/widget/terminal_widget.h"
#include "test_env.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the settings under the same names as the widget, so each side sees what the other wrote.
// QSettings objects for one file share their values within a process, which is why a new temporary
// for each call is enough. A QSettings can be neither copied nor moved, so it has to be returned
// as the unnamed object built in the return statement; returning a named local would not compile.
QSettings store()
{
    return QSettings(QString::fromUtf8(terminal::COMPANY_NAME), QString::fromUtf8(terminal::APP_NAME));
}

// The "+" page is included, so the lists compared with this result end in "+".
QStringList tab_texts(const TerminalWidget& widget)
{
    QStringList texts;
    for (int i = 0; i < widget.tabs->count(); ++i)
        texts.append(widget.tabs->tabText(i));
    return texts;
}

// Returns a list rather than one entry, so that a test can tell no check mark from one, and one
// from several.
QStringList checked_entries(const QActionGroup* group)
{
    QStringList entries;
    for (const QAction* action : group->actions()) {
        if (action->isChecked())
            entries.append(action->text());
    }
    return entries;
}

// The text must match exactly, quotes and units included. Null means that the menu does not offer
// the entry, so check the result before triggering it.
QAction* entry(const QActionGroup* group, const QString& text)
{
    for (QAction* action : group->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Replaces whatever the input line held. keyClick() delivers the key before it returns, so callers
// look at the effect of the command straight afterwards.
void type_line(TerminalSession* session, const QString& line)
{
    session->input_line->setText(line);
    QTest::keyClick(session->input_line, Qt::Key_Return);
}

// Takes the inner members of a JSON object without their braces and files them under the key for
// the platform the test runs on. Both placeholders are filled by one arg() call, so a %1 inside
// the members would not be replaced in its turn.
QString version_entry(const QByteArray& members)
{
    return QStringLiteral("{\"%1\": {%2}}").arg(platform::release_platform().version_file_key,
                                                 QString::fromUtf8(members));
}

} // namespace

// The tab widget holds one page more than there are sessions, because the last page is "+". With
// two sessions the count is 3 and "+" has index 2, and the page indexes used in these tests follow
// from that.
class TestTerminalWidget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // settings left by the one before. It clears only the settings; files that a test puts
    // elsewhere are its own to remove.
    void init()
    {
        store().clear();
        store().sync();
    }

    // ---------------------------------------------------------------- start

    void empty_store_opens_one_session()
    {
        TempTree tree;
        TerminalWidget widget(tree.root());
        widget.show();
        // hasFocus() can only be true in the active window, so the focus check further down needs
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(&widget));

        QCOMPARE(tab_texts(widget), (QStringList{tree.root(), "+"}));
        QCOMPARE(widget.tabs->tabToolTip(0), tree.root());
        QCOMPARE(widget.tabs->tabToolTip(1), QStringLiteral("New Tab"));
        QCOMPARE(widget.tabs->currentIndex(), 0);
        QVERIFY(widget.tabs->tabBar()->tabButton(0, QTabBar::RightSide) != nullptr);
        // The missing button is what keeps a user from closing the "+" page with the mouse.
        QCOMPARE(widget.tabs->tabBar()->tabButton(1, QTabBar::RightSide), nullptr);
        QCOMPARE(widget.input_line(), widget.sessions().first()->input_line);
        QVERIFY(widget.input_line()->hasFocus());

        QCOMPARE(widget.font_size, 12);
        QCOMPARE(widget.font_family, terminal::default_font_family());
        QCOMPARE(widget.theme_name, QStringLiteral("Quillbarrow Dark"));
        QCOMPARE(widget.shortcuts.keys(), (QStringList{"new_tab", "close_tab", "next_tab", "prev_tab", "copy",
                                                        "paste", "clear", "zoom_in", "zoom_out"}));
        QCOMPARE(widget.shortcut_objects.size(), 9);
        QCOMPARE(widget.max_lines, 1000);
        // The limit has to reach the document of the session as well as the member of the widget,
        // since the document is what drops old lines.
        QCOMPARE(widget.sessions().first()->output_area->document()->maximumBlockCount(), 1000);
        // Reading the store writes nothing to it.
        QVERIFY(store().allKeys().isEmpty());
    }

    void no_start_folder_uses_the_process_folder()
    {
        TerminalWidget widget;
        QCOMPARE(tab_texts(widget), (QStringList{QDir::currentPath(), "+"}));
        QCOMPARE(widget.sessions().first()->cwd(), QDir::currentPath());
    }

    void saved_tabs_are_reopened_data()
    {
        QTest::addColumn<QStringList>("saved");      // "A", "B", "C": folders; "gone": a deleted one
        QTest::addColumn<QVariant>("index");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<int>("current");

        // Index 1 named the deleted folder when it was saved. Applied to the two tabs that did
        // open, A and C, it selects C.
        QTest::newRow("deleted folder skipped") << QStringList{"A", "gone", "C"} << QVariant(1)
                                                << QStringList{"A", "C"} << 1;
        // An index outside the reopened tabs, whether too large or negative, leaves the last tab
        // current. A store with no index at all gives the first one instead.
        QTest::newRow("index past the end") << QStringList{"A", "B"} << QVariant(5) << QStringList{"A", "B"} << 1;
        QTest::newRow("negative index") << QStringList{"A", "B"} << QVariant(-1) << QStringList{"A", "B"} << 1;
        QTest::newRow("no index") << QStringList{"A", "B"} << QVariant() << QStringList{"A", "B"} << 0;
        QTest::newRow("one folder") << QStringList{"B"} << QVariant(0) << QStringList{"B"} << 0;
        // The start folder is used only when none of the saved folders can be opened; in the other
        // rows it exists too but gets no tab.
        QTest::newRow("all gone: start folder") << QStringList{"gone"} << QVariant(0) << QStringList{"start"} << 0;
    }

    void saved_tabs_are_reopened()
    {
        QFETCH(QStringList, saved);
        QFETCH(QVariant, index);
        QFETCH(QStringList, opened);
        QFETCH(int, current);
        TempTree tree;
        for (const char* name : {"A", "B", "C", "start"})
            tree.make_dir(QString::fromLatin1(name));
        QStringList folders;
        // A folder called "gone" is never made, so its path is stored like the others but leads
        // nowhere.
        for (const QString& name : saved)
            folders.append(tree.path(name));
        {
            // This object lives in a scope of its own, so it is destroyed and its changes are
            // handed over before the widget is built.
            QSettings settings = store();
            // A list of one folder reads back as plain text; both forms count.
            settings.setValue("open_tabs", folders);
            // An invalid QVariant stands for a key that was never written, which is a different
            // case from a stored number out of range.
            if (index.isValid())
                settings.setValue("current_tab_index", index);
        }

        TerminalWidget widget(tree.path("start"));
        QStringList expected;
        for (const QString& name : opened)
            expected.append(tree.path(name));
        QCOMPARE(tab_texts(widget), expected + QStringList{"+"});
        QCOMPARE(widget.tabs->currentIndex(), current);
    }

    // A number is neither a list nor plain text, the two forms that count, so the widget starts as
    // it would with an empty store.
    void stored_tabs_that_are_no_list_open_the_start_folder()
    {
        TempTree tree;
        store().setValue("open_tabs", 42);
        TerminalWidget widget(tree.root());
        QCOMPARE(tab_texts(widget), (QStringList{tree.root(), "+"}));
    }

    void session_state_is_saved_in_tab_order()
    {
        TempTree tree;
        tree.make_dir("one");
        tree.make_dir("two");
        TerminalWidget widget(tree.root());
        widget.add_tab(tree.path("one"));
        widget.add_tab(tree.path("two"));
        // Adding a tab makes it current, so an earlier one is chosen here to show that the saved
        // index follows the selection and not the tab opened last.
        widget.tabs->setCurrentIndex(1);
        widget.save_session_state();
        QCOMPARE(store().value("open_tabs").toStringList(),
                 (QStringList{tree.root(), tree.path("one"), tree.path("two")}));
        QCOMPARE(store().value("current_tab_index").toInt(), 1);

        // The "+" page's index is saved as it is and read as out of range.
        widget.tabs->setCurrentIndex(3);
        widget.save_session_state();
        // No start folder is passed, so the three folders can only come from the store. Three
        // sessions and "+" make four pages; the saved index 3 lies beyond the sessions 0 to 2, so
        // the last of them becomes current.
        TerminalWidget restored;
        QCOMPARE(restored.tabs->count(), 4);
        QCOMPARE(restored.tabs->currentIndex(), 2);
    }

    // A folder whose name is not UTF-8 is stored as its bytes, which the
    // settings file keeps, and its tab reopens there; a folder that is
    // UTF-8 stays text.
    void a_tab_in_a_folder_whose_name_is_not_utf8_reopens_there()
    {
        TempTree tree;
        // The paths are built as bytes because a lone 0xE9 is not valid UTF-8 and would not
        // survive an ordinary trip through QString. The two neighbouring folders exist on purpose:
        // a path that lost the byte would then open one of them without any error, and only the
        // comparison of cwd() would show it.
        const QByteArray root = QFile::encodeName(tree.root());
        // The name cut at its byte, and the name Qt's conversion makes.
        for (const QByteArray& name : {QByteArray("sub\xe9"), QByteArray("sub"), QByteArray("sub\xef\xbf\xbd")})
            QCOMPARE(::mkdir((root + '/' + name).constData(), 0755), 0);
        tree.make_dir(QString::fromUtf8("caf\u00e9"));
        const QString real = fsops::decode(root + "/sub\xe9");
        {
            TerminalWidget widget(real);
            widget.add_tab(tree.path(QString::fromUtf8("caf\u00e9")));
            widget.save_session_state();
        }
        // The values must be on disk before the file is copied. The copy is needed because
        // QSettings shares its cache by file name, so only another name makes it parse the file
        // afresh.
        store().sync();
        // What a later run reads: the file itself, not this run's cache.
        const QString copy = tree.path("copy.conf");
        QVERIFY(QFile::copy(store().fileName(), copy));
        const QSettings stored(copy, QSettings::IniFormat);
        QCOMPARE(terminal_settings::open_tabs(stored), (QStringList{real, tree.path(QString::fromUtf8("caf\u00e9"))}));
        const QVariantList entries = stored.value("open_tabs").toList();
        QCOMPARE(entries.size(), 2);
        // Only the last entry is checked for its type: the accented folder is valid UTF-8 and must
        // still be stored as text, even though its neighbour in the same list is not.
        QCOMPARE(entries.last().typeId(), QMetaType::QString);

        TerminalWidget reopened;
        QCOMPARE(reopened.sessions().size(), 2);
        QCOMPARE(reopened.sessions().first()->cwd(), real);
        for (const QByteArray& name : {QByteArray("sub\xe9"), QByteArray("sub\xef\xbf\xbd")})
            ::rmdir((root + '/' + name).constData());
    }

    // ---------------------------------------------------------------- tabs

    void plus_tab_opens_a_session_in_the_current_folder()
    {
        TempTree tree;
        tree.make_dir("F");
        TerminalWidget widget(tree.path("F"));
        widget.resize(800, 400);
        widget.show();
        QVERIFY(QTest::qWaitForWindowActive(&widget));
        QTabBar* bar = widget.tabs->tabBar();
        // With one session the "+" page is at index 1. The click position comes from the laid-out
        // tab bar, so the widget has to be shown first.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());

        // The new session goes in before "+", which moves on to index 2, and the new tab becomes
        // current.
        QCOMPARE(tab_texts(widget), (QStringList{tree.path("F"), tree.path("F"), "+"}));
        QCOMPARE(widget.tabs->currentIndex(), 1);
        QCOMPARE(widget.sessions().at(1)->cwd(), tree.path("F"));
        QVERIFY(widget.sessions().at(1)->input_line->hasFocus());
        QCOMPARE(bar->tabButton(2, QTabBar::RightSide), nullptr);
    }

    void closing_tabs_data()
    {
        QTest::addColumn<int>("sessions");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("closed");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("now_current");

        // After the current tab is removed, Qt by default selects the one to its right, which
        // would be "+" here. The row demands session 0 instead.
        QTest::newRow("second of two, current") << 2 << 1 << 1 << QStringList{"0"} << 0;
        QTest::newRow("first of three, current") << 3 << 0 << 0 << QStringList{"1", "2"} << 0;
        // Session 2 stays current, but its index drops from 2 to 1 because a page before it has
        // gone.
        QTest::newRow("other than the current") << 3 << 2 << 0 << QStringList{"1", "2"} << 1;
        // In this row and the next two the call must change nothing: the last session cannot be
        // closed, index 2 is the "+" page when there are two sessions, and index 7 does not exist.
        QTest::newRow("only session stays") << 1 << 0 << 0 << QStringList{"0"} << 0;
        QTest::newRow("plus page stays") << 2 << 0 << 2 << QStringList{"0", "1"} << 0;
        QTest::newRow("no such page") << 2 << 0 << 7 << QStringList{"0", "1"} << 0;
    }

    void closing_tabs()
    {
        QFETCH(int, sessions);
        QFETCH(int, current);
        QFETCH(int, closed);
        QFETCH(QStringList, left);
        QFETCH(int, now_current);
        TempTree tree;
        for (int i = 0; i < sessions; ++i)
            tree.make_dir(QString::number(i));
        TerminalWidget widget(tree.path("0"));
        for (int i = 1; i < sessions; ++i)
            widget.add_tab(tree.path(QString::number(i)));
        widget.tabs->setCurrentIndex(current);

        widget.close_tab(closed);
        QStringList expected;
        for (const QString& name : left)
            expected.append(tree.path(name));
        QCOMPARE(tab_texts(widget), expected + QStringList{"+"});
        QCOMPARE(widget.tabs->currentIndex(), now_current);
        // The index of "+" shifts whenever a session goes, so the last page is checked again for
        // having no close button.
        QCOMPARE(widget.tabs->tabBar()->tabButton(widget.tabs->count() - 1, QTabBar::RightSide), nullptr);
    }

    void ctrl_d_on_an_empty_line_closes_the_tab()
    {
        TempTree tree;
        TerminalWidget widget(tree.root());
        QTest::keyClick(widget.sessions().first()->input_line, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(widget.tabs->count(), 2); // the only session stays

        widget.add_tab(tree.root());
        // A QPointer turns null once its object is destroyed. The key press arrives inside the
        // very session that is being closed, so the deletion is waited for and not expected at
        // once.
        QPointer<TerminalSession> second = widget.sessions().at(1);
        QTest::keyClick(second->input_line, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(widget.tabs->count(), 2);
        QTRY_VERIFY(second.isNull()); // a closed session goes
    }

    void folder_changes_relabel_their_own_tab()
    {
        TempTree tree;
        tree.make_dir("sub");
        TerminalWidget widget(tree.root());
        widget.add_tab(tree.root());
        QSignalSpy moved(&widget, &TerminalWidget::cwd_changed);

        // Both sessions start in the same folder and the second one moves, so a label put on the
        // wrong tab would show in the comparison below.
        type_line(widget.sessions().at(1), QStringLiteral("cd sub"));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.first().first().toString(), tree.path("sub"));
        QCOMPARE(tab_texts(widget), (QStringList{tree.root(), tree.path("sub"), "+"}));
        QCOMPARE(widget.tabs->tabToolTip(1), tree.path("sub"));

        // A closed session moves nothing any more.
        TerminalSession* closed = widget.sessions().at(1);
        // The plain pointer is used once more after closing, which works only as long as the
        // session has not been deleted yet. Do not put a wait or any other event processing
        // between these two calls.
        widget.close_tab(1);
        closed->set_current_directory(tree.root());
        QCOMPARE(moved.size(), 1);
        QCOMPARE(tab_texts(widget), (QStringList{tree.root(), "+"}));
    }

    void host_moves_the_current_session()
    {
        TempTree tree;
        tree.make_dir("sub");
        TerminalWidget widget(tree.root());
        QSignalSpy moved(&widget, &TerminalWidget::cwd_changed);

        // Three requests that must be ignored without a signal: a folder that does not exist, the
        // folder the session is already in, and an address that is no local path.
        widget.set_current_directory(tree.path("missing"));
        widget.set_current_directory(tree.root());
        widget.set_current_directory(QStringLiteral("wpd://Phone/DCIM"));
        QCOMPARE(moved.size(), 0);

        widget.set_current_directory(tree.path("sub"));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(widget.sessions().first()->cwd(), tree.path("sub"));
        QCOMPARE(widget.tabs->tabText(0), tree.path("sub"));

        // With the "+" page current nothing moves and there is no input line.
        widget.tabs->setCurrentIndex(1);
        widget.set_current_directory(tree.root());
        QCOMPARE(moved.size(), 1);
        // input_line() returns null while "+" is current, so code that uses it has to allow for
        // that.
        QCOMPARE(widget.input_line(), nullptr);
    }

    void tab_command_opens_a_tab()
    {
        TempTree tree;
        TerminalWidget widget(tree.root());
        // The command is typed into a session but acts on the widget that holds it: the new tab
        // opens in the folder of that session and becomes current.
        type_line(widget.sessions().first(), QStringLiteral("tab new"));
        QCOMPARE(tab_texts(widget), (QStringList{tree.root(), tree.root(), "+"}));
        QCOMPARE(widget.tabs->currentIndex(), 1);
    }

    void tab_switching_data()
    {
        QTest::addColumn<int>("sessions");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("previous");
        // With three sessions at 0 to 2 and "+" at 3, stepping never lands on "+": next from 2
        // gives 0 and previous from 0 gives 2. Starting on "+" itself, next gives the first
        // session and previous the last.
        QTest::newRow("last wraps to first") << 3 << 2 << 0 << 1;
        QTest::newRow("first wraps to last") << 3 << 0 << 1 << 2;
        QTest::newRow("single session") << 1 << 0 << 0 << 0;
        QTest::newRow("from the plus page") << 3 << 3 << 0 << 2;
    }

    void tab_switching()
    {
        QFETCH(int, sessions);
        QFETCH(int, from);
        QFETCH(int, next);
        QFETCH(int, previous);
        TempTree tree;
        TerminalWidget widget(tree.root());
        for (int i = 1; i < sessions; ++i)
            widget.add_tab(tree.root());
        widget.tabs->setCurrentIndex(from);
        widget.next_tab();
        QCOMPARE(widget.tabs->currentIndex(), next);
        // The first step has moved the selection, so it is put back to let both directions start
        // from the same page.
        widget.tabs->setCurrentIndex(from);
        widget.prev_tab();
        QCOMPARE(widget.tabs->currentIndex(), previous);
    }

    // ------------------------------------------------------- fonts and themes

    void font_size_is_saved_and_restored_at_the_next_start()
    {
        TempTree tree;
        {
            TerminalWidget widget(tree.root());
            widget.add_tab(tree.root());
            QAction* size_18 = entry(widget.size_group, QStringLiteral("18px"));
            QVERIFY(size_18);
            size_18->trigger();
            QCOMPARE(store().value("font_size").toInt(), 18);
            QCOMPARE(checked_entries(widget.size_group), QStringList{"18px"});
            // One menu action has to reach the sessions in the background as well as the current
            // one, in their theme data and in the style sheet that was applied.
            for (TerminalSession* session : widget.sessions()) {
                QCOMPARE(session->current_theme().font_size, 18);
                QVERIFY(session->output_area->styleSheet().contains(QLatin1String("font-size: 18px")));
            }
        }
        // The first widget has been destroyed by now, as at a real restart, so the size of 18 can
        // only have come from the store.
        TerminalWidget next(tree.root());
        QCOMPARE(next.font_size, 18);
        QCOMPARE(next.sessions().first()->current_theme().font_size, 18);
        QVERIFY(next.sessions().first()->input_line->styleSheet().contains(QLatin1String("font-size: 18px")));
        QCOMPARE(checked_entries(next.size_group), QStringList{"18px"});
    }

    void zoom_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("in");
        QTest::addColumn<int>("result");
        // One step is two pixels and zooming out stops at 8. So 10 gives 8, and 9 gives 8 rather
        // than 7. A size of 6, already below the floor, is raised to 8 even though the request was
        // to shrink. Zooming in has no upper limit: 40 gives 42.
        QTest::newRow("out from 10") << 10 << false << 8;
        QTest::newRow("out from 9") << 9 << false << 8;
        QTest::newRow("out at the floor") << 8 << false << 8;
        QTest::newRow("out from below the floor") << 6 << false << 8;
        QTest::newRow("in without ceiling") << 40 << true << 42;
    }

    void zoom()
    {
        QFETCH(int, size);
        QFETCH(bool, in);
        QFETCH(int, result);
        store().setValue("font_size", size);
        TempTree tree;
        TerminalWidget widget(tree.root());
        // The widget has read the size by now. Removing the key proves that the value found later
        // was written by the zoom itself, even in the row where the size stays at 8.
        store().remove("font_size");
        if (in)
            widget.zoom_in();
        else
            widget.zoom_out();
        QCOMPARE(widget.font_size, result);
        QCOMPARE(store().value("font_size").toInt(), result); // written every time
        QCOMPARE(widget.sessions().first()->current_theme().font_size, result);
    }

    void zoom_keeps_the_newest_output_in_view_data()
    {
        QTest::addColumn<bool>("in");
        QTest::addColumn<bool>("at_bottom");
        QTest::newRow("in at the bottom") << true << true;
        QTest::newRow("out at the bottom") << false << true;
        QTest::newRow("in, scrolled to the top") << true << false;
    }

    void zoom_keeps_the_newest_output_in_view()
    {
        QFETCH(bool, in);
        QFETCH(bool, at_bottom);
        TempTree tree;
        TerminalWidget widget(tree.root());
        widget.resize(600, 300);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        TerminalSession* session = widget.current_session();
        for (int line = 0; line < 200; ++line)
            session->print_line(QStringLiteral("line ") + QString::number(line));
        QScrollBar* bar = session->output_area->verticalScrollBar();
        // The range of the scroll bar settles only while events are processed, so the starting
        // position at the bottom is waited for. Without a range above zero the test would prove
        // nothing.
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        if (!at_bottom)
            bar->setValue(0);

        // Several steps, each as a key press of its own, so the input line
        // grows as well and the output area loses height once the layout
        // follows.
        for (int step = 0; step < 4; ++step) {
            if (in)
                widget.zoom_in();
            else
                widget.zoom_out();
            QTest::qWait(20);
        }
        QVERIFY(bar->maximum() > 0);
        // The maximum changes with each step, so the bottom is compared with the maximum of this
        // moment and not with an earlier value. A view the user scrolled to the top must stay at
        // 0.
        QCOMPARE(bar->value(), at_bottom ? bar->maximum() : 0);
    }

    void theme_change_repaints_every_session()
    {
        TempTree tree;
        TerminalWidget widget(tree.root());
        widget.add_tab(tree.root());
        // A size other than the default 12 is set first, so that a theme change which also reset
        // the font would be noticed.
        widget.set_font_size(20);
        QAction* xterm = entry(widget.theme_group, QStringLiteral("XTerm"));
        QVERIFY(xterm);
        xterm->trigger();

        const ThemeRecord* record = terminal::THEMES().find(QStringLiteral("XTerm"));
        QCOMPARE(widget.theme_name, QStringLiteral("XTerm"));
        QCOMPARE(store().value("theme_name").toString(), QStringLiteral("XTerm"));
        QCOMPARE(checked_entries(widget.theme_group), QStringList{"XTerm"});
        const QList<TerminalSession*> sessions = widget.sessions();
        QCOMPARE(sessions.size(), 2);
        for (TerminalSession* session : sessions) {
            QCOMPARE(session->current_theme().bg, record->bg);
            QCOMPARE(session->current_theme().fg, record->fg);
            // The theme of a session refers to its colours through a pointer, so the colours are
            // compared by value and not by address.
            QCOMPARE(*session->current_theme().ansi, record->ansi);
            QCOMPARE(session->current_theme().font_size, 20); // the font stays
            QVERIFY(session->output_area->styleSheet().contains(QLatin1String("background-color: ") + record->bg));
            QVERIFY(session->input_line->styleSheet().contains(QLatin1String("color: ") + record->fg));
        }
        // The selected tab joins the session below it.
        QVERIFY(widget.styleSheet().contains(QLatin1String("QTabBar::tab:selected { background: ") + record->bg));

        // A theme nobody knows changes nothing.
        widget.set_theme(QStringLiteral("No Such Theme"));
        QCOMPARE(widget.theme_name, QStringLiteral("XTerm"));
        QCOMPARE(store().value("theme_name").toString(), QStringLiteral("XTerm"));
        QCOMPARE(sessions.first()->current_theme().bg, record->bg);

        // A session opened later is built with the theme in force.
        widget.add_tab(tree.root());
        QCOMPARE(widget.sessions().last()->current_theme().bg, record->bg);
        QCOMPARE(widget.sessions().last()->current_theme().font_size, 20);
    }

    // The fallback is not one of the named themes: no menu entry is checked, and the selected tab
    // gets #323232 while the session gets #121212, whereas a known theme gives both the same
    // background. The unknown name stays in the store, as building the widget does not overwrite
    // it.
    void unknown_stored_theme_falls_back()
    {
        store().setValue("theme_name", "Gone Theme");
        TempTree tree;
        TerminalWidget widget(tree.root());
        QVERIFY(widget.styleSheet().contains(QLatin1String("QTabBar::tab:selected { background: #323232")));
        QCOMPARE(widget.sessions().first()->current_theme().bg, QStringLiteral("#121212"));
        QVERIFY(checked_entries(widget.theme_group).isEmpty());
        QCOMPARE(store().value("theme_name").toString(), QStringLiteral("Gone Theme"));
    }

    void menu_check_marks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("checked");
        QTest::newRow("size not offered") << "font_size" << QVariant(15) << "size" << QStringList{};
        QTest::newRow("size offered") << "font_size" << QVariant(24) << "size" << QStringList{"24px"};
        // A list in which no family is offered ends at Monospace, while a single family that is
        // not offered leaves the menu without a check mark.
        QTest::newRow("list of families not offered")
            << "font_family" << QVariant("Nope One, \"Nope Two\"") << "font" << QStringList{"Monospace"};
        QTest::newRow("single family not offered") << "font_family" << QVariant("Nope") << "font" << QStringList{};
        // Quotes are part of the stored value but not of the name, so they must not prevent the
        // match.
        QTest::newRow("quoted single family") << "font_family" << QVariant("'Monospace'") << "font"
                                              << QStringList{"Monospace"};
        QTest::newRow("theme not offered") << "theme_name" << QVariant("Nope") << "theme" << QStringList{};
        QTest::newRow("theme offered") << "theme_name" << QVariant("Ubuntu") << "theme" << QStringList{"Ubuntu"};
    }

    void menu_check_marks()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, group);
        QFETCH(QStringList, checked);
        store().setValue(key, value);
        TempTree tree;
        TerminalWidget widget(tree.root());
        const QActionGroup* actions = group == QLatin1String("size")   ? widget.size_group
                                      : group == QLatin1String("font") ? widget.font_group
                                                                       : widget.theme_group;
        QCOMPARE(checked_entries(actions), checked);
    }

    void menu_offers_every_size_and_theme()
    {
        TempTree tree;
        TerminalWidget widget(tree.root());
        QStringList sizes;
        for (const QAction* action : widget.size_group->actions())
            sizes.append(action->text());
        QCOMPARE(sizes, (QStringList{"10px", "11px", "12px", "13px", "14px", "16px", "18px", "20px", "24px", "28px",
                                     "32px", "36px", "48px", "64px"}));
        QStringList themes;
        for (const QAction* action : widget.theme_group->actions())
            themes.append(action->text());
        QCOMPARE(themes, (QStringList{"Quillbarrow Dark", "XTerm", "Solarized Dark", "Ubuntu", "PowerShell"}));
        QStringList menu;
        // Separators are written as "-" so that the comparison pins their place along with the
        // order of the entries.
        for (const QAction* action : widget.prefs_menu->actions())
            menu.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(menu,
                 (QStringList{"Font Size", "Font Family", "Theme", "-", "Open Plugins Folder", "Keyboard Shortcuts"}));
        QCOMPARE(widget.btn_prefs->toolTip(), QStringLiteral("Preferences"));
        QVERIFY(!widget.btn_prefs->icon().isNull()); // hamburger.png is among the assets
        QCOMPARE(widget.btn_about->text(), QStringLiteral("About"));
    }

    void family_entry_sets_the_quoted_family()
    {
        if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans Mono")))
            QSKIP("DejaVu Sans Mono is not installed");
        TempTree tree;
        TerminalWidget widget(tree.root());
        // The default list names DejaVu Sans Mono before Monospace.
        QCOMPARE(checked_entries(widget.font_group), QStringList{"DejaVu Sans Mono"});
        // A one-word family is stored bare and a name with spaces in single quotes, as style
        // sheets expect. The menu entry shows the name without quotes in both cases.
        QAction* monospace = entry(widget.font_group, QStringLiteral("Monospace"));
        monospace->trigger();
        QCOMPARE(store().value("font_family").toString(), QStringLiteral("Monospace"));
        entry(widget.font_group, QStringLiteral("DejaVu Sans Mono"))->trigger();
        QCOMPARE(store().value("font_family").toString(), QStringLiteral("'DejaVu Sans Mono'"));
        QCOMPARE(widget.sessions().first()->current_theme().font_family, QStringLiteral("'DejaVu Sans Mono'"));
    }

    void plugin_fonts_join_the_family_menu()
    {
        const QString system_font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
        if (!QFileInfo::exists(system_font))
            QSKIP("no DejaVu Serif font file to load");
        // This manager is built only to learn where the plugin folder is. The font file has to be
        // in place before the widget is built, because its menu is expected to offer the font
        // right after construction.
        PluginManager probe(QStringLiteral("Terminal"), QStringLiteral("QuillbarrowLLC"), terminal::THEMES());
        const QString fonts = probe.plugin_dir + QStringLiteral("/fonts");
        QVERIFY(QDir().mkpath(fonts));
        QVERIFY(QFile::copy(system_font, fonts + QStringLiteral("/custom.ttf")));
        TempTree tree;
        TerminalWidget widget(tree.root());
        // Removed before the first check, so that even a failing test leaves no font behind for
        // later widgets, which would offer it in their menus too.
        QFile::remove(fonts + QStringLiteral("/custom.ttf"));
        QAction* serif = entry(widget.font_group, QStringLiteral("DejaVu Serif"));
        QVERIFY(serif);
        serif->trigger();
        QCOMPARE(widget.font_family, QStringLiteral("'DejaVu Serif'"));
    }

    void font_menu_entries_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("custom");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("current");
        // Arial is installed but not offered, so installed families are filtered. Monospace is
        // offered although it is not in the installed list. The entries are sorted by name without
        // regard to the quotes: a quote character sorts before letters and would otherwise put
        // 'Courier New' ahead of Consolas.
        QTest::newRow("default list with Consolas installed")
            << QStringList{"Consolas", "Courier New", "Arial"} << QStringList{} << terminal::default_font_family()
            << QStringList{"Consolas", "'Courier New'", "Monospace"} << "Consolas";
        // The default list is searched in its own order for the first family on offer. The answer
        // comes back without quotes even though the entry has them.
        QTest::newRow("first offered member of the list")
            << QStringList{"Courier New", "Hack"} << QStringList{} << terminal::default_font_family()
            << QStringList{"'Courier New'", "Hack", "Monospace"} << "Courier New";
        // Custom families are not filtered as installed ones are: Alpha and zeta Mono both appear.
        // Hack is in both lists but gets a single entry.
        QTest::newRow("custom fonts sorted in, once")
            << QStringList{"Hack"} << QStringList{"zeta Mono", "Hack", "Alpha"} << "Hack"
            << QStringList{"Alpha", "Hack", "Monospace", "'zeta Mono'"} << "Hack";
    }

    void font_menu_entries()
    {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, custom);
        QFETCH(QString, family);
        QFETCH(QStringList, entries);
        QFETCH(QString, current);
        const QStringList list = font_menu::entries(installed, custom);
        QCOMPARE(list, entries);
        QCOMPARE(font_menu::current_family(family, list), current);
    }

    // ------------------------------------------------- scrollback, clipboard

    void scrollback_limit_reaches_every_session()
    {
        TempTree tree;
        TerminalWidget widget(tree.root());
        TerminalSession* first = widget.sessions().first();
        for (int i = 0; i < 20; ++i)
            first->print_output(QStringLiteral("\nline %1").arg(i));
        first->flush_output();
        widget.set_max_lines(5);
        QCOMPARE(first->output_area->document()->blockCount(), 5);
        QVERIFY(first->output_area->toPlainText().endsWith(QLatin1String("line 19")));
        // Sessions opened later take over the limit, but it is not written to the store, so it
        // does not carry over to the next start.
        widget.add_tab(tree.root());
        QCOMPARE(widget.sessions().last()->output_area->document()->maximumBlockCount(), 5);
        QVERIFY(!store().contains("max_lines"));
    }

    void clear_paste_and_copy()
    {
        TempTree tree;
        TerminalWidget widget(tree.root());
        TerminalSession* session = widget.sessions().first();
        // This is a copy taken before clearing, so it can show that clearing the screen leaves the
        // command history alone.
        const QStringList history = session->command_history;

        widget.clear_terminal();
        QCOMPARE(session->output_area->toPlainText(), QString());
        QCOMPARE(session->command_history, history);

        QApplication::clipboard()->setText(QStringLiteral("echo hi"));
        session->input_line->setText(QStringLiteral("[]"));
        // With the cursor between the brackets the result tells insertion at the cursor from
        // appending or replacing.
        session->input_line->setCursorPosition(1);
        widget.paste_clipboard();
        QCOMPARE(session->input_line->text(), QStringLiteral("[echo hi]"));

        session->print_output(QStringLiteral("selected words"));
        session->flush_output();
        session->output_area->selectAll();
        widget.copy_selection();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("selected words"));

        // Nothing acts on the "+" page.
        widget.tabs->setCurrentIndex(1);
        QApplication::clipboard()->setText(QStringLiteral("more"));
        widget.paste_clipboard();
        widget.clear_terminal();
        QCOMPARE(session->input_line->text(), QStringLiteral("[echo hi]"));
        QCOMPARE(session->output_area->toPlainText(), QStringLiteral("selected words"));
    }

    void plugins_folder_is_made_and_opened()
    {
        OpenedUrls opened;
        TempTree tree;
        TerminalWidget widget(tree.root());
        // An earlier test or the constructor may have made the folder already. Removing it shows
        // that open_plugins_folder() itself creates it, together with its three subfolders, before
        // it is opened.
        QDir(widget.plugin_manager->plugin_dir).removeRecursively();
        widget.open_plugins_folder();
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(widget.plugin_manager->plugin_dir)});
        for (const char* sub : {"themes", "fonts", "commands"})
            QVERIFY(QFileInfo(widget.plugin_manager->plugin_dir + QLatin1Char('/') + QLatin1String(sub)).isDir());
    }

    // ------------------------------------------------------------ shortcuts

    void stored_shortcuts_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("objects");
        QTest::addColumn<bool>("rewritten");

        QVariantMap old_zoom;
        old_zoom.insert("zoom_in", "Ctrl++");
        old_zoom.insert("clear", "Ctrl+K");
        // The stored "Ctrl++" is replaced by "Ctrl+=" and the corrected map is written back. The
        // other entry keeps its key, and the seven actions missing from the map are not filled in
        // from the defaults.
        QTest::newRow("old zoom binding corrected") << QVariant(old_zoom) << QStringList{"clear=Ctrl+K", "zoom_in=Ctrl+="}
                                                   << 2 << true;
        QVariantMap partial;
        partial.insert("zoom_out", "Ctrl+-");
        partial.insert("new_tab", "");
        partial.insert("mystery", "Ctrl+M");
        // An entry with an empty key stays in the map, and so does an unknown action. The order is
        // that of the default actions with unknown ones last, not the alphabetical order of a
        // QVariantMap, which would put "mystery" first.
        QTest::newRow("missing, empty and unknown entries")
            << QVariant(partial) << QStringList{"new_tab=", "zoom_out=Ctrl+-", "mystery=Ctrl+M"} << 2 << false;
        // A value of the wrong kind gives all nine default shortcuts, but the stored value itself
        // is left as it was. The empty key list in this row tells the test to compare with the
        // defaults.
        QTest::newRow("not a map") << QVariant("Ctrl+T") << QStringList{} << 9 << false;
    }

    void stored_shortcuts()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, keys);
        QFETCH(int, objects);
        QFETCH(bool, rewritten);
        store().setValue("shortcuts", stored);
        TempTree tree;
        TerminalWidget widget(tree.root());
        if (!keys.isEmpty()) {
            QStringList in_force;
            for (const auto& [action, key] : widget.shortcuts.items())
                in_force.append(action + QLatin1Char('=') + key);
            QCOMPARE(in_force, keys);
        } else {
            QCOMPARE(widget.shortcuts.keys(), terminal_shortcuts::defaults().keys());
        }
        QCOMPARE(widget.shortcut_objects.size(), objects);
        if (rewritten)
            QCOMPARE(store().value("shortcuts").toMap().value("zoom_in").toString(), QStringLiteral("Ctrl+="));
        else
            QCOMPARE(store().value("shortcuts"), stored);
        // Applying again must replace the shortcuts and not add to them. Counting the child
        // objects reveals old ones left behind: nine would become eighteen, and Qt activates
        // neither of two shortcuts that share a key but reports them as ambiguous.
        widget.apply_shortcuts();
        QCOMPARE(widget.shortcut_objects.size(), objects);
        QCOMPARE(widget.findChildren<QShortcut*>().size(), objects);
    }

    void window_wide_shortcuts_act_from_anywhere()
    {
        // The window holds the pane and a field of its own, as the file
        // manager does.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* outside = new QLineEdit(&window);
        layout->addWidget(outside);
        TempTree tree;
        auto* widget = new TerminalWidget(tree.root(), &window);
        layout->addWidget(widget);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        outside->setFocus();
        // Zooming works from a field outside the pane, so the size goes from 12 to 14 while the
        // focus stays elsewhere.
        QTest::keyClick(outside, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(widget->font_size, 14);
        // Ctrl+T and Ctrl+W belong to the window outside the pane...
        QTest::keyClick(outside, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(widget->sessions().size(), 1);
        // ...and to the pane while it has the focus.
        widget->input_line()->setFocus();
        // The input line is asked for again before each key press, because opening, switching and
        // closing tabs change which session it belongs to.
        QTest::keyClick(widget->input_line(), Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(widget->sessions().size(), 2);
        QTest::keyClick(widget->input_line(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(widget->tabs->currentIndex(), 0);
        QTest::keyClick(widget->input_line(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(widget->sessions().size(), 1);
        QTest::keyClick(widget->input_line(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(widget->font_size, 12);

        // The line edit's own keys do not take the terminal's paste and clear.
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        QTest::keyClick(widget->input_line(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(widget->input_line()->text(), QStringLiteral("pasted"));
        TerminalSession* session = widget->current_session();
        session->print_output(QStringLiteral("\nsome output"));
        // The text was printed without a flush, so clearing has to deal with output that may not
        // have reached the document yet. Both the screen text and the document must end up empty.
        QTest::keyClick(widget->input_line(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(screen_text(*session), QString());
        QCOMPARE(session->output_area->toPlainText(), QString());
    }

    void shortcut_editor_saves_or_discards()
    {
        // Only one shortcut is stored, so returning to the nine defaults makes a visible
        // difference in the widget and in the store.
        QVariantMap stored;
        stored.insert("clear", "Ctrl+K");
        store().setValue("shortcuts", stored);
        TempTree tree;
        TerminalWidget widget(tree.root());
        FakeTerminalPrompter prompter;

        // The callback acts as the user, and its return value is the outcome of the dialog. It
        // knows the dialog only as a QDialog, so reset_defaults is called by name through the
        // meta-object and has to stay invokable that way.
        prompter.on_dialog = [](QDialog& dialog) {
            QMetaObject::invokeMethod(&dialog, "reset_defaults");
            return int(QDialog::Rejected);
        };
        widget.show_shortcuts_dialog();
        QCOMPARE(widget.shortcuts.keys(), QStringList{"clear"});
        QCOMPARE(store().value("shortcuts").toMap(), stored);

        // The same edit as before, this time accepted. Together the two runs show that changes
        // stay inside the dialog until it is confirmed.
        prompter.on_dialog = [](QDialog& dialog) {
            QMetaObject::invokeMethod(&dialog, "reset_defaults");
            return int(QDialog::Accepted);
        };
        widget.show_shortcuts_dialog();
        QCOMPARE(prompter.dialog_titles, (QStringList{"Keyboard Shortcuts", "Keyboard Shortcuts"}));
        QCOMPARE(widget.shortcuts.keys(), terminal_shortcuts::defaults().keys());
        QCOMPARE(store().value("shortcuts").toMap().size(), 9);
        QCOMPARE(widget.shortcut_objects.size(), 9);
    }

    // ------------------------------------------------------------ About box

    void about_box_reports_an_available_version()
    {
        HttpTestServer server;
        server.set_json(QStringLiteral("/updates/terminal/version.json"),
                        version_entry("\"latest_version\": \"9.9.9\", \"url\": \"https://example.test/get\"").toUtf8());
        OpenedUrls opened;
        FakeTerminalPrompter prompter;
        TempTree tree;
        TerminalWidget widget(tree.root(), nullptr, server.base_url());
        QString status;
        QString link;
        bool closed_by_return = false;
        // Runs while the box is open and waits until the status text differs from its first value.
        // After eight seconds without an answer it gives up and leaves the captured texts empty,
        // so the comparisons after the dialog fail instead of the test hanging.
        prompter.on_dialog = [&](QDialog& dialog) {
            const QString initial = widget.update_status_label->text();
            if (!QTest::qWaitFor([&] { return widget.update_status_label->text() != initial; }, 8000))
                return int(QDialog::Rejected);
            status = widget.update_status_label->text();
            // The dialog has not been shown at this point, so isVisible() would be false in any
            // case. isVisibleTo() tells whether the button would appear once the dialog does.
            if (widget.btn_store_update->isVisibleTo(&dialog)) {
                link = widget.btn_store_update->text();
                widget.btn_store_update->click();
            }
            // Return is OK's: it closes the box and opens nothing.
            dialog.show();
            // Pressed after the update button was clicked. If Return activated that button again,
            // a second address would be recorded and the box would stay open.
            QTest::keyClick(&dialog, Qt::Key_Return);
            closed_by_return = dialog.result() == QDialog::Accepted && !dialog.isVisible();
            return dialog.result();
        };
        widget.btn_about->click();

        QCOMPARE(prompter.dialog_titles, QStringList{"About Terminal"});
        QCOMPARE(status, QStringLiteral("Version 9.9.9 is available!"));
        QCOMPARE(link, QStringLiteral("Update via Microsoft Store"));
        QCOMPARE(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.test/get"))});
        QVERIFY(closed_by_return);
        QCOMPARE(server.requests, QStringList{"/updates/terminal/version.json"});
        // The closed box is gone with its widgets.
        QTRY_VERIFY(widget.update_status_label.isNull());
    }

    void about_box_outcomes_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("button");
        QTest::addColumn<QString>("logged");
        QTest::newRow("same version") << version_entry("\"latest_version\": \"0.23.2\"")
                                      << "You are on the latest version." << false << "";
        // Valid JSON without an entry for this platform counts as up to date, whereas text that is
        // not JSON counts as a failed check and is logged.
        QTest::newRow("no entry for this platform") << "{}" << "You are on the latest version." << false << "";
        QTest::newRow("unreadable file") << "not json" << "Could not check for updates." << false
                                         << "WARNING: Update check failed: Network error: ";
        // The newer version is still announced, but a link that is not a web address leaves the
        // button hidden and puts a warning in the log.
        QTest::newRow("link that is no web address")
            << version_entry("\"latest_version\": \"9.0\", \"url\": \"file:///usr/bin/xterm\"")
            << "Version 9.0 is available!" << false << "WARNING: Update link not offered";
    }

    void about_box_outcomes()
    {
        QFETCH(QString, body);
        QFETCH(QString, status);
        QFETCH(bool, button);
        QFETCH(QString, logged);
        LogCapture log;
        HttpTestServer server;
        server.set_json(QStringLiteral("/updates/terminal/version.json"), body.toUtf8());
        FakeTerminalPrompter prompter;
        TempTree tree;
        TerminalWidget widget(tree.root(), nullptr, server.base_url());
        QString shown;
        // Starts as true while the rows expect false, so a check that never answers fails the test
        // instead of passing by default.
        bool visible = true;
        prompter.on_dialog = [&](QDialog& dialog) {
            if (QTest::qWaitFor([&] { return widget.update_status_label->text() != "Checking for updates..."; },
                                8000)) {
                shown = widget.update_status_label->text();
                visible = widget.btn_store_update->isVisibleTo(&dialog);
            }
            return int(QDialog::Accepted);
        };
        widget.show_about_dialog();
        QCOMPARE(shown, status);
        QCOMPARE(visible, button);
        // The logged column holds only the beginning of a line, as the rest may vary. An empty
        // value means that the row makes no demand on the log.
        if (!logged.isEmpty()) {
            bool found = false;
            for (const QString& line : log.lines())
                found = found || line.startsWith(logged);
            QVERIFY2(found, qPrintable(log.lines().join('\n')));
        }
    }

    void about_box_closed_before_the_answer()
    {
        HttpTestServer server;
        server.set_answer(QStringLiteral("/updates/terminal/version.json"), {200, {}, {}, true});
        FakeTerminalPrompter prompter;
        TempTree tree;
        {
            // The scope ends this widget while its checks are still running. Qt aborts the program
            // when a QThread object is destroyed while its thread runs, so getting past the
            // closing brace is itself part of what is tested.
            TerminalWidget widget(tree.root(), nullptr, server.base_url());
            QString text;
            prompter.on_dialog = [&](QDialog&) {
                text = widget.update_status_label->text();
                return int(QDialog::Rejected);
            };
            widget.show_about_dialog();
            widget.show_about_dialog(); // a second box while the first check still waits
            QCOMPARE(text, QStringLiteral("Checking for updates..."));
            // The label goes with its dialog, yet the check goes on. An answer that arrives later
            // must therefore find the label null and not use it.
            QTRY_VERIFY(widget.update_status_label.isNull());
            QVERIFY(widget.update_thread);
            QVERIFY(widget.update_thread->isRunning());
            // The widget goes while both checks wait: it stops them first.
        }
        // Each box started a check of its own, so two requests are expected. They are waited for
        // because the server may take note of them only when events are processed.
        QTRY_COMPARE(server.requests.size(), 2);
    }

    void about_box_text_and_link()
    {
        FakeTerminalPrompter prompter;
        TempTree tree;
        HttpTestServer server;
        TerminalWidget widget(tree.root(), nullptr, QStringLiteral("https://www.example.test"));
        QString html;
        // The text is copied while the box is open, since its labels do not outlive it. The right
        // label is recognised by the heading tag it starts with.
        prompter.on_dialog = [&](QDialog& dialog) {
            for (const QLabel* label : dialog.findChildren<QLabel*>()) {
                if (label->text().startsWith(QLatin1String("<h3>")))
                    html = label->text();
            }
            return int(QDialog::Accepted);
        };
        widget.show_about_dialog();
        QVERIFY(html.contains(QLatin1String("Version 0.23.2")));
        // The link target keeps the full address passed to the constructor, while the visible text
        // leaves out the scheme.
        QVERIFY(html.contains(QLatin1String("<a href='https://www.example.test' style='color: #00BFFF;'>"
                                            "www.example.test</a>")));
        QVERIFY(html.contains(QLatin1String("Quillbarrow LLC")));
    }
};

DIRSCOPE_TEST_MAIN(TestTerminalWidget)
#include "tst_terminal_widget.moc"
