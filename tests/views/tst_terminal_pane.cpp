#include "common/compact_json.h"
#include "fake_terminal_pane.h"
#include "lossy_twins.h"
#include "platform/service.h"
#include "temp_tree.h"
#include "test_env.h"
#include "views/file_views/file_tree_view.h"
#include "views/main_window/dirscope_app.h"
#include "views/main_window/file_manager_settings.h"
#include "views/main_window/terminal_pane.h"
#include "views/tabs/browser_tab.h"
#include "working_folder.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

void store(const char* key, const QVariant& value)
{
    std::unique_ptr<QSettings> settings(fm_settings::open());
    settings->setValue(QString::fromLatin1(key), value);
}

QVariant stored(const char* key)
{
    std::unique_ptr<QSettings> settings(fm_settings::open());
    return settings->value(QString::fromLatin1(key));
}

BrowserTab* current_tab(const DirscopeApp& window)
{
    return qobject_cast<BrowserTab*>(window.tabs->currentWidget());
}

bool show_active(DirscopeApp& window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

} // namespace

class TestTerminalPane : public QObject {
    Q_OBJECT

    TempTree m_tree{{{QStringLiteral("A/"), {}}, {QStringLiteral("B/"), {}}, {QStringLiteral("C/"), {}}}};
    // "sub\xe9" (not UTF-8) beside its lossy twins "sub?" and "sub\uFFFD",
    // each with its own "inside.txt" and "deeper" folder.
    TempTree m_names{{{QStringLiteral("names/"), {}}}};
    FakePaneFactory m_factory;
    std::unique_ptr<platform::ScopedOverride<TerminalPaneFactory>> m_in_place;

    QString at(const char* relative) const { return m_tree.path(QString::fromLatin1(relative)); }

private Q_SLOTS:
    void initTestCase()
    {
        m_in_place = std::make_unique<platform::ScopedOverride<TerminalPaneFactory>>(m_factory);
        lossy_twins::plant_folders(m_names.path(QStringLiteral("names")), "sub");
    }

    void init()
    {
        std::unique_ptr<QSettings> settings(fm_settings::open());
        settings->clear();
        settings->setValue(fm_settings::OPEN_TABS, QStringLiteral("[\"%1\"]").arg(at("A")));
    }

    void pane_starts_hidden_with_its_settings()
    {
        store(fm_settings::TERMINAL_MAX_LINES, 250);
        DirscopeApp window;
        FakePane* pane = m_factory.last;
        QCOMPARE(window.terminal, pane);
        QCOMPARE(window.splitter->widget(1), pane);
        QVERIFY(pane->isHidden());
        QVERIFY(pane->about->isHidden());
        QVERIFY(pane->prefs->isHidden());
        QCOMPARE(pane->max_lines, 250);
        QVERIFY(pane->requests.isEmpty());

        // The tab follows the pane also while it is hidden.
        pane->cd(at("B"));
        QCOMPARE(current_tab(window)->get_current_path(), at("B"));
        QCOMPARE(window.address_bar->text(), at("B"));
    }

    // The views cannot show a folder whose path is not UTF-8 (Qt's model
    // would show one of its lossy twins instead): the tab stays where it is,
    // says why, and what the window stores on closing names no twin.
    void the_tab_stays_out_of_a_folder_it_cannot_hold_data()
    {
        QTest::addColumn<QByteArray>("inside");
        QTest::newRow("the folder") << QByteArray();
        QTest::newRow("a folder in it") << QByteArray("/deeper");
    }

    void the_tab_stays_out_of_a_folder_it_cannot_hold()
    {
        QFETCH(QByteArray, inside);
        const QString names = m_names.path(QStringLiteral("names"));
        store(fm_settings::OPEN_TABS, compact_json::write(QJsonArray{names}));
        {
            DirscopeApp window;
            FakePane* pane = m_factory.last;
            BrowserTab* tab = current_tab(window);
            QVERIFY(tab->notice->isHidden());
            const QString real = lossy_twins::path_of(names, lossy_twins::real("sub") + inside);
            pane->cd(real);
            QCOMPARE(tab->get_current_path(), names);
            QCOMPARE(tab->history, QStringList{names});
            QCOMPARE(tab->tree->get_current_path(), names);
            QCOMPARE(window.address_bar->text(), names);
            QVERIFY(!tab->notice->isHidden());
            QCOMPARE(tab->notice->text(),
                     QStringLiteral("Cannot show ") + fsops::shown(real)
                         + QStringLiteral(": a name in it is not UTF-8, and the views show only UTF-8 names (the "
                                          "terminal shows all)."));
            // The pane is not sent back: it stays in the folder it went to.
            QCOMPARE(pane->cwd, real);
            QVERIFY(window.close());
        }
        QCOMPARE(stored(fm_settings::OPEN_TABS).toString(), compact_json::write(QJsonArray{names}));
        QCOMPARE(stored(fm_settings::LAST_DIRECTORY).toString(), names);
    }

    // A session whose folder is a relative text works in it below the
    // program's working folder: the tab shows that folder, by its full path.
    void a_relative_folder_from_the_pane_becomes_a_full_path()
    {
        TempTree working({{QStringLiteral("B/"), {}}});
        DirscopeApp window;
        const WorkingFolder in_working(working.root());
        QVERIFY(in_working.entered());
        m_factory.last->cd(QStringLiteral("B"));
        QCOMPARE(current_tab(window)->get_current_path(), working.path(QStringLiteral("B")));
        QCOMPARE(window.address_bar->text(), working.path(QStringLiteral("B")));
    }

    // Settings written before the views knew better may name such a folder:
    // a restart passes it over as a missing folder and opens home, never a
    // lossy twin.
    void a_restart_never_opens_a_lossy_twin_data()
    {
        QTest::addColumn<QByteArray>("inside");
        QTest::newRow("the folder") << QByteArray();
        QTest::newRow("a folder in it") << QByteArray("/deeper");
    }

    void a_restart_never_opens_a_lossy_twin()
    {
        QFETCH(QByteArray, inside);
        const QString real = lossy_twins::path_of(m_names.path(QStringLiteral("names")), lossy_twins::real("sub") + inside);
        store(fm_settings::OPEN_TABS, compact_json::write(QJsonArray{real}));
        DirscopeApp window;
        QCOMPARE(current_tab(window)->get_current_path(), QDir::homePath());
        QCOMPARE(current_tab(window)->tree->get_current_path(), QDir::homePath());
        QCOMPARE(window.address_bar->text(), QDir::homePath());
        QCOMPARE(window.tabs->count(), 2);
    }

    void toggling_shows_sizes_and_moves_the_pane_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("height");
        QTest::newRow("default") << -1 << 340;
        QTest::newRow("five rows") << 5 << 140;
    }

    void toggling_shows_sizes_and_moves_the_pane()
    {
        QFETCH(int, rows);
        QFETCH(int, height);
        if (rows > 0)
            store(fm_settings::TERMINAL_INITIAL_ROWS, rows);
        DirscopeApp window;
        window.resize(900, 800);
        QVERIFY(show_active(window));
        FakePane* pane = m_factory.last;

        window.btn_terminal->click();
        QVERIFY(pane->isVisible());
        QCOMPARE(window.splitter->sizes().at(1), height);
        // The pane moves, the tab echoes the folder back, and the pane
        // ignores the echo.
        QCOMPARE(pane->requests, QStringList({at("A"), at("A")}));
        QCOMPARE(pane->cwd, at("A"));
        QVERIFY(pane->line->hasFocus());

        window.splitter->setSizes({600, 100});
        window.btn_terminal->click();
        QVERIFY(!pane->isVisible());
        window.btn_terminal->click();
        QCOMPARE(window.splitter->sizes().at(1), height);
    }

    void folders_follow_each_other_while_visible()
    {
        DirscopeApp window;
        QVERIFY(show_active(window));
        FakePane* pane = m_factory.last;
        window.add_new_tab(at("B"));
        window.tabs->setCurrentIndex(0);
        QVERIFY(pane->requests.isEmpty()); // hidden: not moved

        window.toggle_terminal();
        window.tabs->setCurrentIndex(1);
        QCOMPARE(pane->cwd, at("B"));
        window.address_bar->setText(at("C"));
        QTest::keyClick(window.address_bar, Qt::Key_Return);
        QCOMPARE(pane->cwd, at("C"));

        // A cd in the pane moves the current tab; its announcement comes
        // back to the pane as the folder it already has, which ends there.
        pane->requests.clear();
        pane->cd(at("A"));
        QCOMPARE(current_tab(window)->get_current_path(), at("A"));
        QCOMPARE(current_tab(window)->history, QStringList({at("B"), at("C"), at("A")}));
        QCOMPARE(pane->requests, QStringList{at("A")});
        QCOMPARE(window.tabs->currentIndex(), 1);

        // A device folder leaves the pane where it was.
        window.navigate_to(QStringLiteral("wpd://Phone"));
        QCOMPARE(pane->cwd, at("A"));
    }

    void open_in_console_opens_the_pane_there()
    {
        DirscopeApp window;
        QVERIFY(show_active(window));
        FakePane* pane = m_factory.last;
        current_tab(window)->tree->open_in_console(at("C"));
        QVERIFY(pane->isVisible());
        QCOMPARE(pane->requests, QStringList({at("A"), at("A"), at("C"), at("C")}));
        // The tab follows the pane's new folder.
        QCOMPARE(current_tab(window)->get_current_path(), at("C"));
        QVERIFY(pane->line->hasFocus());
    }

    void a_visible_pane_comes_back_in_the_restored_folder()
    {
        {
            DirscopeApp window;
            QVERIFY(show_active(window));
            window.toggle_terminal();
            QVERIFY(window.close());
        }
        store(fm_settings::TERMINAL_INITIAL_ROWS, 10);
        DirscopeApp window;
        window.resize(900, 800);
        FakePane* pane = m_factory.last;
        QCOMPARE(pane->requests, QStringList{at("A")});
        window.show();
        QVERIFY(pane->isVisible());
        // Sized once the window is laid out; the splitter may round by a
        // pixel when the window settles afterwards.
        QTRY_VERIFY(qAbs(window.splitter->sizes().at(1) - 240) <= 2);
    }

    void ctrl_t_belongs_to_the_pane_only_while_it_has_the_focus()
    {
        DirscopeApp window;
        QVERIFY(show_active(window));
        FakePane* pane = m_factory.last;
        window.toggle_terminal();
        QVERIFY(pane->line->hasFocus());
        QTest::keyClick(pane->line, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(pane->sessions_opened, 1);
        QCOMPARE(window.tabs->count(), 2);
        QTest::keyClick(pane->line, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(pane->sessions_closed, 1);
        QCOMPARE(window.tabs->count(), 2);
        QVERIFY(window.isVisible());

        window.address_bar->setFocus();
        QTest::keyClick(window.address_bar, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(pane->sessions_opened, 1);
        QCOMPARE(window.tabs->count(), 3);
        QTest::keyClick(window.address_bar, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(pane->sessions_closed, 1);
        QCOMPARE(window.tabs->count(), 2);
    }

    void closing_a_tab_keeps_the_focus_out_of_the_pane()
    {
        store(fm_settings::OPEN_TABS, QStringLiteral("[\"%1\", \"%2\", \"%3\"]").arg(at("A"), at("B"), at("C")));
        store(fm_settings::ACTIVE_TAB_INDEX, 2);
        DirscopeApp window;
        QVERIFY(show_active(window));
        window.toggle_terminal();
        current_tab(window)->get_active_view()->setFocus();
        // Each Ctrl+W in a file view closes a file tab; the focus goes to
        // the view of the tab that becomes current, never into the pane.
        for (const char* left : {"B", "A"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
            QCOMPARE(current_tab(window)->get_current_path(), at(left));
            QCOMPARE(QApplication::focusWidget(), current_tab(window)->get_active_view());
        }
        QCOMPARE(window.tabs->count(), 2);
    }
};

DIRSCOPE_TEST_MAIN(TestTerminalPane)
#include "tst_terminal_pane.moc"
