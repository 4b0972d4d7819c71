#include "command_fixture.h"
#include "failing_file_system.h"
#include "log_capture.h"
#include "temp_tree.h"
#include "terminal/session/completion_state.h"
#include "terminal/session/terminal_session.h"
#include "terminal/widget/terminal_widget.h"
#include "test_env.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTextEdit>

namespace {

// The input line with "|" where the cursor is.
QString shown(const QLineEdit* line)
{
    QString text = line->text();
    return text.insert(line->cursorPosition(), QLatin1Char('|'));
}

void set_line(QLineEdit* line, const QString& marked)
{
    const qsizetype cursor = marked.indexOf(QLatin1Char('|'));
    line->setText(QString(marked).remove(cursor, 1));
    line->setCursorPosition(int(cursor));
}

void press_tab(QLineEdit* line)
{
    QTest::keyClick(line, Qt::Key_Tab);
}

} // namespace

class TestTabCompletion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QSettings(QStringLiteral("Quillbarrow LLC"), QStringLiteral("Terminal")).clear();
    }

    void completes_through_the_pane_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("after_each_tab");

        QTest::newRow("empty word cycles in code-point order")
            << QStringList{"b.txt", "a.txt", "C/"} << "ls |"
            << QStringList{"ls C/|", "ls a.txt|", "ls b.txt|", "ls C/|"};
        QTest::newRow("single folder, then its inside")
            << QStringList{"Documents/", "Documents/notes.txt"} << "Docu|"
            << QStringList{"Documents/|", "Documents/notes.txt|"};
        QTest::newRow("src/re: common beginning, then cycling")
            << QStringList{"src/report1.txt", "src/report2.txt"} << "cat src/re|"
            << QStringList{"cat src/report|", "cat src/report1.txt|", "cat src/report2.txt|", "cat src/report1.txt|"};
        QTest::newRow("file and folder in a folder")
            << QStringList{"src/main.py", "src/mod/"} << "src/m|"
            << QStringList{"src/main.py|", "src/mod/|", "src/main.py|"};
        QTest::newRow("name with blanks, unquoted")
            << QStringList{"my notes.txt", "other"} << "cat my|"
            << QStringList{"cat my notes.txt|", "cat my notes.txt|"};
        QTest::newRow("case counts") << QStringList{"Documents/"} << "cd doc|" << QStringList{"cd doc|"};
        QTest::newRow("dot names are candidates") << QStringList{".hidden", "visible"} << "|"
                                                   << QStringList{".hidden|", "visible|", ".hidden|"};
        QTest::newRow("text after the cursor stays") << QStringList{"report.txt"} << "cat rep| > out"
                                                      << QStringList{"cat report.txt| > out"};
        QTest::newRow("cycle keeps the rest of the line") << QStringList{"ab", "ac"} << "x a| y"
                                                           << QStringList{"x ab| y", "x ac| y"};
        QTest::newRow("absolute word") << QStringList{"src/"} << "ls <root>/sr|" << QStringList{"ls <root>/src/|"};
        QTest::newRow("folder of the word missing") << QStringList{"a"} << "nope/x|" << QStringList{"nope/x|"};
        QTest::newRow("no name matches") << QStringList{"a"} << "zz|" << QStringList{"zz|"};
        QTest::newRow("word ending in a separator") << QStringList{"d/one", "d/two"} << "d/|"
                                                     << QStringList{"d/one|", "d/two|"};
        QTest::newRow("repeated separators in the word")
            << QStringList{"d/one.txt"} << "d//o|" << QStringList{"d/one.txt|"};
    }

    void completes_through_the_pane()
    {
        QFETCH(QStringList, tree);
        QFETCH(QString, line);
        QFETCH(QStringList, after_each_tab);
        TempTree fixture;
        command_fixture::build(fixture, tree);
        TerminalWidget widget(fixture.root());
        QLineEdit* input = widget.input_line();
        set_line(input, command_fixture::expand(fixture, line));
        QStringList seen;
        for (qsizetype i = 0; i < after_each_tab.size(); ++i) {
            press_tab(input);
            seen.append(shown(input).replace(fixture.root(), QStringLiteral("<root>")));
        }
        QCOMPARE(seen, after_each_tab);
    }

    void home_word_keeps_its_tilde()
    {
        QDir home(test_home());
        QVERIFY(home.mkpath(QStringLiteral("Documents")) && home.mkpath(QStringLiteral("Downloads")));
        TempTree fixture;
        TerminalWidget widget(fixture.root());
        QLineEdit* input = widget.input_line();
        set_line(input, QStringLiteral("cd ~/Do|"));
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("cd ~/Documents/|"));
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("cd ~/Downloads/|"));
        home.rmdir(QStringLiteral("Documents"));
        home.rmdir(QStringLiteral("Downloads"));
    }

    void cycle_ends_on_other_keys_only()
    {
        TempTree fixture;
        command_fixture::build(fixture, {"ab", "ac"});
        TerminalWidget widget(fixture.root());
        TerminalSession* session = widget.sessions().first();
        QLineEdit* input = session->input_line;
        set_line(input, QStringLiteral("a|"));
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("ab|"));
        QVERIFY(session->completion_state);

        // Ctrl+C, pressed as a user does (the Ctrl key first), clears the
        // line but not the cycle: the next Tab brings the cycle's line back
        // with its next candidate. Ctrl+Z and Ctrl+D keep it too.
        QTest::keyClick(input, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(input->text(), QString());
        QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(input, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(session->completion_state);
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("ac|"));

        // A paste changes the line without a key press; the cycle rebuilds
        // its own line over it.
        QApplication::clipboard()->setText(QStringLiteral("zz"));
        session->paste_to_input();
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("ab|"));

        // Any other key ends the cycle.
        QTest::keyClick(input, Qt::Key_Space);
        QVERIFY(!session->completion_state);
        QCOMPARE(input->text(), QStringLiteral("ab "));
    }

    void lone_modifier_key_ends_the_cycle_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("ctrl") << int(Qt::Key_Control);
        QTest::newRow("shift") << int(Qt::Key_Shift);
        QTest::newRow("alt") << int(Qt::Key_Alt);
    }

    void lone_modifier_key_ends_the_cycle()
    {
        QFETCH(int, key);
        TempTree fixture;
        command_fixture::build(fixture, {"ab", "ac"});
        TerminalWidget widget(fixture.root());
        QLineEdit* input = widget.input_line();
        set_line(input, QStringLiteral("x a|"));
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("x ab|"));
        // Pressed and let go with nothing else: the next Tab completes the
        // word now in the line afresh.
        QTest::keyPress(input, Qt::Key(key));
        QTest::keyRelease(input, Qt::Key(key));
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("x ab|"));
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("x ab|"));
    }

    void unreadable_folder_is_logged_only()
    {
        TempTree fixture;
        command_fixture::build(fixture, {"locked/a", "locked/b"});
        TerminalWidget widget(fixture.root());
        TerminalSession* session = widget.sessions().first();
        session->clear_output();
        QLineEdit* input = session->input_line;
        set_line(input, QStringLiteral("cat locked/|"));

        FailingFileSystem failing(QStringLiteral("list_dir"), QStringLiteral("locked"), EACCES);
        platform::ScopedOverride<fsops::FileSystem> in_place(failing);
        LogCapture log;
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("cat locked/|"));
        QVERIFY(!session->completion_state);
        QCOMPARE(log.count(QStringLiteral("WARNING: Tab completion error: ")), 1);
        QVERIFY(log.contains(QStringLiteral("Permission denied")));
        QCOMPARE(session->output_area->toPlainText(), QString());
    }
};

DIRSCOPE_TEST_MAIN(TestTabCompletion)
#include "tst_tab_completion.moc"
