/*
 * Starts real programs, mainly /bin/sh with short scripts, and checks what reached them by what
 * they print. Each start fills a ProgramStart with a program, arguments and, where wanted, a
 * folder and an environment, and hands it a QProcess; start() gives nothing on success and a
 * message on failure. Names that are not valid UTF-8 go in as decoded text and must come out as
 * the same bytes. The rest covers the defaults, a step of the caller's own in the child, the
 * failure messages and the environment as a list.
 */
#include "common/name_text.h"
#include "platform/program_start.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program's standard output once it has ended.
QByteArray output_of(QProcess& process)
{
    // Waits at most 30 seconds. The text returned after that matches no expected output, so a
    // hanging program shows up as a plain mismatch.
    if (!process.waitForFinished(30000))
        return "still running";
    return process.readAllStandardOutput();
}

} // namespace

class TestProgramStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The folder, the arguments and the environment reach the program as
    // the bytes of the names they hold, which Qt's own conversion changes.
    void names_reach_the_program_as_their_bytes()
    {
        TempTree tree;
        const QByteArray root = QFile::encodeName(tree.root());
        QCOMPARE(::mkdir((root + "/sub\xe9").constData(), 0755), 0);
        // The name a lossy conversion would make of the first folder's. As it exists, a wrong
        // conversion starts the program there without an error, and the output of pwd gives it
        // away.
        QCOMPARE(::mkdir((root + "/sub\xef\xbf\xbd").constData(), 0755), 0);
        platform::ProgramStart launch;
        launch.program = QStringLiteral("/bin/sh");
        // With sh -c, the first argument after the script becomes $0 and the next one $1, so
        // "zero" is $0 and the name with the byte e9 is $1.
        launch.arguments = {QStringLiteral("-c"), QStringLiteral("pwd; printf '%s\\n' \"$0\" \"$1\" \"$VALUE\""),
                            QStringLiteral("zero"), fsops::decode("caf\xe9")};
        launch.folder = fsops::decode(root + "/sub\xe9");
        launch.environment = platform::ProgramStart::environment_with({{QStringLiteral("VALUE"), fsops::decode("v\xe9")}});
        QProcess process;
        QCOMPARE(launch.start(process), std::nullopt);
        // Four lines: the folder, $0, $1 and the variable, each with its single byte e9 and not
        // the three bytes of U+FFFD.
        QCOMPARE(output_of(process), root + "/sub\xe9\nzero\ncaf\xe9\nv\xe9\n");
        QCOMPARE(process.exitCode(), 0);
        ::rmdir((root + "/sub\xe9").constData());
        ::rmdir((root + "/sub\xef\xbf\xbd").constData());
    }

    // Without a folder or an environment the program gets this program's.
    void the_programs_own_folder_and_environment_by_default()
    {
        // Set in this process, so the program can have it only by inheriting the environment.
        qputenv("DIRSCOPE_START_TEST", "inherited");
        platform::ProgramStart launch;
        launch.program = QStringLiteral("/bin/sh");
        launch.arguments = {QStringLiteral("-c"), QStringLiteral("pwd; echo \"$DIRSCOPE_START_TEST\"")};
        QProcess process;
        QCOMPARE(launch.start(process), std::nullopt);
        QCOMPARE(output_of(process), QFile::encodeName(QDir::currentPath()) + "\ninherited\n");
    }

    // What the program's process was given to do first still happens, in
    // the child, before the program runs.
    void the_processs_own_child_step_runs_first()
    {
        platform::ProgramStart launch;
        launch.program = QStringLiteral("/bin/sh");
        // The fifth field of /proc/PID/stat is the process group. read cuts the line at blanks,
        // which works as the shell's name in the second field has none; $$ is the shell's own
        // process id.
        launch.arguments = {QStringLiteral("-c"),
                            QStringLiteral("read pid comm state parent group rest < /proc/$$/stat; echo $group $$")};
        QProcess process;
        // setpgid(0, 0) makes the child the leader of a new group with the child's id as its
        // number. Had the step been lost, the shell would be in the group it inherited and the two
        // numbers would differ.
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        QCOMPARE(launch.start(process), std::nullopt);
        const QList<QByteArray> ids = output_of(process).trimmed().split(' ');
        QCOMPARE(ids.size(), 2);
        QCOMPARE(ids.first(), ids.last());
    }

    void a_start_that_fails_says_why_data()
    {
        // "<root>" stands for the temporary folder, which does not exist yet when the rows are
        // made. The message has the system's error text first and then the path at fault in
        // quotes.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such program") << "<root>/gone" << "" << "No such file or directory: '<root>/gone'";
        QTest::newRow("not executable") << "<root>/plain" << "" << "Permission denied: '<root>/plain'";
        // /bin/true could run, so the failure is the folder's, and the message has to name the
        // folder and not the program.
        QTest::newRow("no such folder") << "/bin/true" << "<root>/gone" << "No such file or directory: '<root>/gone'";
        QTest::newRow("a file for a folder") << "/bin/true" << "<root>/plain" << "Not a directory: '<root>/plain'";
    }

    void a_start_that_fails_says_why()
    {
        QFETCH(QString, program);
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        TempTree tree;
        tree.write_file(QStringLiteral("plain"), "#!/bin/sh\n");
        platform::ProgramStart launch;
        launch.program = program.replace("<root>", tree.root());
        // An empty column leaves the folder unset, which asks for the current one.
        if (!folder.isEmpty())
            launch.folder = folder.replace("<root>", tree.root());
        QProcess process;
        QCOMPARE(launch.start(process), reason.replace("<root>", tree.root()));
        // A failed start leaves no child behind.
        QCOMPARE(process.state(), QProcess::NotRunning);
    }

    // The environment as text gives back each variable's bytes.
    void the_environment_keeps_its_bytes()
    {
        qputenv("DIRSCOPE_NAME_BYTES", "a\xe9");
        qputenv("DIRSCOPE_REPLACED", "old");
        // Taken after the two qputenv calls, as it has to show what they set.
        const QMap<QString, QString> variables = platform::ProgramStart::system_environment();
        QCOMPARE(variables.value(QStringLiteral("DIRSCOPE_NAME_BYTES")), fsops::decode("a\xe9"));
        const QByteArrayList entries = platform::ProgramStart::environment_with(
            {{QStringLiteral("DIRSCOPE_REPLACED"), QStringLiteral("new")}, {QStringLiteral("DIRSCOPE_ADDED"), "x"}});
        // A variable that was not asked to change keeps its raw byte on the way through text and
        // back.
        QVERIFY(entries.contains("DIRSCOPE_NAME_BYTES=a\xe9"));
        QVERIFY(entries.contains("DIRSCOPE_REPLACED=new"));
        // The old entry must be gone, not merely followed by the new one: with a name listed
        // twice, which value counts is up to the program that reads it.
        QVERIFY(!entries.contains("DIRSCOPE_REPLACED=old"));
        QVERIFY(entries.contains("DIRSCOPE_ADDED=x"));
        QVERIFY(entries.contains("HOME=" + qgetenv("HOME")));
    }
};

DIRSCOPE_TEST_MAIN(TestProgramStart)
#include "tst_program_start.moc"
