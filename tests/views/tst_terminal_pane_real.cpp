// The window with the terminal's own widget as its pane: a cd typed in the
// pane moves the current tab, and switching tabs moves the pane; the
// Preferences dialog's terminal settings reach the widget and its store;
// Ctrl+T and Ctrl+W go to the pane or the window as the keys are bound.

#include "fake_prompter.h"
#include "temp_tree.h"
#include "terminal/session/terminal_session.h"
#include "terminal/themes.h"
#include "terminal/widget/terminal_settings.h"
#include "terminal/widget/terminal_widget.h"
#include "test_env.h"
#include "views/dialogs/preferences_dialog.h"
#include "views/main_window/dirscope_app.h"
#include "views/main_window/file_manager_settings.h"
#include "views/main_window/terminal_pane.h"
#include "views/tabs/browser_tab.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>
#include <QTextEdit>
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

    // Shows the window with its terminal pane, the focus in the pane.
    static TerminalWidget* show_with_pane(DirscopeApp& window)
    {
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            return nullptr;
        window.toggle_terminal();
        return window.terminal->findChild<TerminalWidget*>();
    }

private Q_SLOTS:
    void init()
    {
        std::unique_ptr<QSettings> settings(fm_settings::open());
        settings->clear();
        std::unique_ptr<QSettings>(terminal_settings::open(nullptr))->clear();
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

    void preferences_reach_the_terminal()
    {
        DirscopeApp window;
        auto* session = window.terminal->findChild<TerminalSession*>();
        QVERIFY(session);
        FakePrompter prompter;
        QString shown_font;
        prompter.on_dialog = [&](QDialog& dialog) {
            auto& prefs = dynamic_cast<PreferencesDialog&>(dialog);
            shown_font = prefs.font_combo->currentText();
            prefs.font_combo->setCurrentIndex(3);
            prefs.font_size_spin->setValue(17);
            prefs.scrollback_spin->setValue(300);
            return int(QDialog::Accepted);
        };
        window.btn_prefs->click();

        // The terminal's default family list is none of the choices.
        QCOMPARE(shown_font, QStringLiteral("Consolas"));
        QCOMPARE(window.terminal->font_family(), QStringLiteral("'DejaVu Sans Mono'"));
        QCOMPARE(window.terminal->font_size(), 17);
        QCOMPARE(session->current_theme().font_family, QStringLiteral("'DejaVu Sans Mono'"));
        QCOMPARE(session->current_theme().font_size, 17);
        QCOMPARE(session->output_area->document()->maximumBlockCount(), 300);
        std::unique_ptr<QSettings> store(terminal_settings::open(nullptr));
        QCOMPARE(store->value(QString::fromLatin1(terminal_settings::FONT_FAMILY)).toString(),
                 QStringLiteral("'DejaVu Sans Mono'"));
        QCOMPARE(store->value(QString::fromLatin1(terminal_settings::FONT_SIZE)).toInt(), 17);
    }

    void closing_a_terminal_tab_focuses_the_session_shown_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Ctrl+D on an empty line") << int(Qt::Key_D);
        QTest::newRow("Ctrl+W") << int(Qt::Key_W);
    }

    void closing_a_terminal_tab_focuses_the_session_shown()
    {
        QFETCH(int, key);
        DirscopeApp window;
        TerminalWidget* pane = show_with_pane(window);
        QVERIFY(pane);
        pane->add_tab();
        TerminalSession* second = pane->current_session();
        pane->tabs->setCurrentIndex(0);
        pane->input_line()->setFocus();

        QTest::keyClick(pane->input_line(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(pane->sessions(), QList<TerminalSession*>{second});
        QCOMPARE(QApplication::focusWidget(), second->input_line);

        // The next Ctrl+W is the terminal's, which keeps its last session:
        // neither the window nor a file tab closes.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        QVERIFY(window.isVisible());
        QCOMPARE(window.tabs->count(), 3);
        QCOMPARE(pane->sessions(), QList<TerminalSession*>{second});
    }

    void keys_the_terminal_no_longer_binds_stay_the_windows()
    {
        std::unique_ptr<QSettings> store(terminal_settings::open(nullptr));
        QVariantMap rebound;
        rebound.insert(QStringLiteral("new_tab"), QStringLiteral("Ctrl+Shift+T"));
        rebound.insert(QStringLiteral("close_tab"), QStringLiteral("Ctrl+Shift+W"));
        store->setValue(QString::fromLatin1(terminal_settings::SHORTCUTS), rebound);
        store->sync();
        DirscopeApp window;
        TerminalWidget* pane = show_with_pane(window);
        QVERIFY(pane);
        QLineEdit* input = pane->input_line();
        QVERIFY(input->hasFocus());

        // Typing in the pane, Ctrl+T and Ctrl+W open and close file tabs...
        QTest::keyClick(input, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(window.tabs->count(), 4);
        input->setFocus();
        QTest::keyClick(input, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(window.tabs->count(), 3);
        QCOMPARE(pane->sessions().size(), 1);

        // ...and the terminal's own keys are the rebound ones.
        input->setFocus();
        QTest::keyClick(input, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(pane->sessions().size(), 2);
        QTest::keyClick(pane->input_line(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(pane->sessions().size(), 1);
        QCOMPARE(window.tabs->count(), 3);
    }
};

DIRSCOPE_TEST_MAIN(TestTerminalPaneReal)
#include "tst_terminal_pane_real.moc"
