// The window with the terminal's own widget as its pane: a cd typed in the
// pane moves the current tab, and switching tabs moves the pane.

#include "temp_tree.h"
#include "test_env.h"
#include "views/main_window/dirscope_app.h"
#include "views/main_window/file_manager_settings.h"
#include "views/main_window/terminal_pane.h"
#include "views/tabs/browser_tab.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>

class TestTerminalPaneReal : public QObject {
    Q_OBJECT

    TempTree m_tree{{{QStringLiteral("A/"), {}}, {QStringLiteral("B/"), {}}, {QStringLiteral("B/inner/"), {}}}};

    QString at(const char* relative) const { return m_tree.path(QString::fromLatin1(relative)); }

    static BrowserTab* current_tab(const DirscopeApp& window)
    {
        return qobject_cast<BrowserTab*>(window.tabs->currentWidget());
    }

    static void type_line(QLineEdit* input, const QString& line)
    {
        input->setText(line);
        QTest::keyClick(input, Qt::Key_Return);
    }

private Q_SLOTS:
    void init()
    {
        std::unique_ptr<QSettings> settings(fm_settings::open());
        settings->clear();
        settings->setValue(fm_settings::OPEN_TABS, QStringLiteral("[\"%1\", \"%2\"]").arg(at("A"), at("B")));
    }

    void typed_cd_moves_the_tab_and_a_tab_change_moves_the_pane()
    {
        DirscopeApp window;
        window.show();
        QVERIFY(window.terminal);
        QVERIFY(!window.terminal->isVisible());
        window.tabs->setCurrentIndex(0);

        window.toggle_terminal();
        QVERIFY(window.terminal->isVisible());
        QLineEdit* input = window.terminal->input_line();
        QVERIFY(input);

        // The pane opened in the tab's folder: a relative cd lands below it.
        window.tabs->setCurrentIndex(1);
        type_line(input, QStringLiteral("cd inner"));
        QTRY_COMPARE(current_tab(window)->get_current_path(), at("B/inner"));
        QCOMPARE(window.address_bar->text(), at("B/inner"));

        // Another tab becomes current: the pane follows it.
        window.tabs->setCurrentIndex(0);
        type_line(input, QStringLiteral("cd ."));
        QCOMPARE(current_tab(window)->get_current_path(), at("A"));
        type_line(window.terminal->input_line(), QStringLiteral("pwd > where.txt"));
        QFile where(at("A/where.txt"));
        QVERIFY(where.open(QIODevice::ReadOnly));
        QCOMPARE(where.readAll().trimmed(), at("A").toUtf8());
    }
};

DIRSCOPE_TEST_MAIN(TestTerminalPaneReal)
#include "tst_terminal_pane_real.moc"
