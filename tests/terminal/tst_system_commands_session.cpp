/*
 * Shell scripts named ps, kill, pkill, free and uptime go into a temporary folder at the front of
 * PATH, so a session's screen does not depend on the machine. Each data row gives the lines to
 * type and the screen they must leave, and runs in a new tree holding keep/f.txt. Redirected du
 * output is read back from its file, and the date is checked by its form.
 */
#include "command_fixture.h"
#include "termrun_client.h"
#include "test_env.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using command_fixture::build;
using command_fixture::expand;

// The system commands typed into a real session (termrun), with stand-ins
// for the machine's tools first on PATH so the screen is exact.
class TestSystemCommandsSession : public QObject {
    Q_OBJECT

    QTemporaryDir m_bin;
    QByteArray m_path;

    // A QVERIFY that fails here returns from this helper alone: initTestCase goes on with the next
    // tool, but Qt Test then skips the test functions.
    void add_tool(const QString& name, const QByteArray& body)
    {
        QFile file(m_bin.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

private Q_SLOTS:
    void initTestCase()
    {
        add_tool("ps", "printf '  PID CMD\\n    1 init\\n    2 other\\n\\n'\n");
        add_tool("kill", "echo kill \"$@\"\n");
        add_tool("pkill", "echo pkill \"$@\"; echo 'pkill: warning' >&2\n");
        add_tool("free", "echo free \"$@\"\n");
        // $# is the number of arguments, so the 0 in the uptime row shows that -p was not passed
        // on.
        add_tool("uptime", "echo \" 10:00:00 up fake ($#)\"\n");
        // Saved for cleanupTestCase, and kept behind the new folder so that other programs are
        // still found.
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
        qputenv("LOGNAME", "tester");
    }

    void cleanupTestCase() { qputenv("PATH", m_path); }

    void typed_lines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("screen");
        QTest::newRow("ps prints the tool's output") << QStringList{"ps aux"} << "  PID CMD\n    1 init\n    2 other\n";
        QTest::newRow("ps in a pipe") << QStringList{"ps | grep init"} << "    1 init\n";
        // The number goes to kill and the name to pkill, both with -9 moved to the front. pkill
        // reads its operand as a pattern, so the dot is escaped; its warning shows that the error
        // stream reaches the screen too.
        QTest::newRow("kill by number and by name, forced")
            << QStringList{"kill 12 some.name -9"}
            << "kill -9 12\npkill -9 -x -- some\\.name\npkill: warning\n";
        QTest::newRow("kill without operand") << QStringList{"kill -s"} << "kill: missing operand\n";
        QTest::newRow("free passes its option words") << QStringList{"free -h foo --total"} << "free -h --total\n";
        QTest::newRow("uptime runs the system's program without words") << QStringList{"uptime -p"}
                                                                         << " 10:00:00 up fake (0)\n\n";
        QTest::newRow("whoami") << QStringList{"whoami"} << "tester\n";
        QTest::newRow("htop prints nothing and returns when its window closes")
            << QStringList{"htop", "whoami"} << "tester\n";
        QTest::newRow("sudo runs nothing")
            << QStringList{"sudo rm -rf keep", "ls"}
            << "sudo: not supported on Windows. Please run the application as Administrator.\nkeep\n";
        // The error stands below the header in out.txt: printed to the screen by df, it would come
        // before cat's output.
        QTest::newRow("df redirected") << QStringList{"df missing > out.txt", "cat out.txt"}
                                       << "Filesystem            1K-blocks       Used      Avail   Use% Mounted on\n"
                                          "df: <root>/missing: No such file or directory\n";
        QTest::newRow("du, tabs as the screen shows them")
            << QStringList{"du -a keep"} << "1       keep/f.txt\n1       keep\n";
        // keep is counted as an operand and again inside the current folder, 4 bytes each time;
        // sort -r puts the names above the dot.
        QTest::newRow("du lines in a pipe")
            << QStringList{"du -h keep . | sort -r"} << "4.0B    keep\n4.0B    keep\n4.0B    .\n";
        QTest::newRow("version lines") << QStringList{"htop --version; date --version"}
                                       << "htop (Quillbarrow Terminal) 0.1.0\ndate (Quillbarrow Terminal) 0.1.0\n";
    }

    void typed_lines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, screen);
        TempTree tree;
        build(tree, {"keep/", "keep/f.txt=data"});
        QCOMPARE(termrun_output(tree.root(), lines), expand(tree, screen));
        // One row types rm -rf keep behind sudo, so the file must outlive the lines.
        QVERIFY(tree.exists("keep/f.txt"));
    }

    // Redirected, each printed line is one line of the file, tabs kept.
    void du_redirected()
    {
        TempTree tree;
        build(tree, {"keep/", "keep/f.txt=data"});
        QCOMPARE(termrun_output(tree.root(), {"du -a > du.txt"}), "\n");
        QCOMPARE(tree.read_file("du.txt"), "1\tkeep/f.txt\n1\tkeep\n1\t.\n");
    }

    void date_line()
    {
        TempTree tree;
        const QString screen = termrun_output(tree.root(), {"date -u +%Y-%m-%dT%H"});
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d\\n$").match(screen).hasMatch(), qPrintable(screen));
    }
};

DIRSCOPE_TEST_MAIN(TestSystemCommandsSession)
#include "tst_system_commands_session.moc"
