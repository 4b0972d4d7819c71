#include "common/line_end.h"
#include "temp_tree.h"
#include "terminal/session/terminal_session.h"
#include "termrun_client.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>

class TestTermrun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void prints_the_screen_after_the_banner_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("output");
        QTest::newRow("echoed lines") << QStringList{"alias a=b", "alias"}
                                      << "%1 $: alias a=b\n\n%1 $: alias\nalias a='b'\n";
        QTest::newRow("echo off") << QStringList{"-n", "alias a=b", "alias", "alias c=d", "alias"}
                                  << "alias a='b'\nalias a='b'\nalias c='d'\n";
        QTest::newRow("empty line") << QStringList{"  "} << "%1 $:\n";
        QTest::newRow("blanks as blanks") << QStringList{"-n", "alias 'x=a  b'", "alias"} << "alias x='a  b'\n";
        QTest::newRow("no-break space as itself")
            << QStringList{"-n", "alias 'x=a\u00a0b'", "alias"} << "alias x='a\u00a0b'\n";
        const QString long_value = QString("ab ").repeated(2000) + "end";
        QTest::newRow("long line as one line")
            << QStringList{"-n", "alias 'x=" + long_value + "'", "alias"} << "alias x='" + long_value + "'\n";
        QTest::newRow("clear") << QStringList{"alias a=b", "clear", "alias"} << "%1 $: alias\nalias a='b'\n";
        QTest::newRow("nothing") << QStringList{"-n"} << "\n";
        QTest::newRow("line that looks like an option") << QStringList{"-n", "--", "-x"}
                                                        << "/bin/sh: 1: -x: not found\n\n";
        QTest::newRow("windows close as cancelled")
            << QStringList{"-n", "nano new.txt", "less --version", "cat a | less", "less"}
            << "less (Quillbarrow Terminal) 0.1.0\nless: missing filename\n";
    }

    void prints_the_screen_after_the_banner()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, output);
        TempTree tree;
        const TermrunResult result = run_termrun(QStringList{"-C", tree.root()} + arguments);
        QVERIFY(result.finished);
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(result.output, QString(output).replace(QLatin1String("%1"), tree.root()));
    }

    void records_the_history_in_its_home()
    {
        QFile::remove(TerminalSession::history_file_path());
        TempTree tree;
        QVERIFY(run_termrun({"-C", tree.root(), "alias a=b", "-n"}).finished);
        QVERIFY(run_termrun({"-C", tree.root(), "-n", "alias"}).finished);
        QFile history(TerminalSession::history_file_path());
        QVERIFY(history.open(QIODevice::ReadOnly));
        QCOMPARE(history.readAll(), QByteArray("alias a=b") + TEXT_LINE_END + "-n" + TEXT_LINE_END + "alias" + TEXT_LINE_END);
        QCOMPARE(history.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }

    void types_lines_into_a_program_that_waits_for_them()
    {
        TempTree tree;
        const TermrunResult result =
            run_termrun({"-C", tree.root(), "-n", "/usr/bin/head -n 2", "first", "second", "alias z=1", "alias"}, 20000);
        QVERIFY(result.finished);
        // With echo off the typed lines are not shown either.
        QCOMPARE(result.output, QStringLiteral("first\nsecond\nalias z='1'\n"));

        const TermrunResult echoed = run_termrun({"-C", tree.root(), "/usr/bin/head -n 1", "hi"}, 20000);
        QCOMPARE(echoed.output, tree.root() + " $: /usr/bin/head -n 1\nhihi\n\n");
    }

    void ends_the_input_of_a_program_still_reading_after_the_last_line()
    {
        TempTree tree;
        const TermrunResult result = run_termrun({"-C", tree.root(), "-n", "/bin/cat", "one"}, 20000);
        QVERIFY(result.finished);
        QCOMPARE(result.output, QStringLiteral("one\n\n"));
    }

    void refuses_a_missing_folder_argument()
    {
        const TermrunResult result = run_termrun({"-C"});
        QCOMPARE(result.exit_code, 2);
        QVERIFY(result.errors.contains("usage: termrun"));
    }
};

DIRSCOPE_TEST_MAIN(TestTermrun)
#include "tst_termrun.moc"
