#include "archive_builder.h"
#include "common/line_end.h"
#include "http_test_server.h"
#include "temp_tree.h"
#include "terminal/session/terminal_session.h"
#include "termrun_client.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

// A server that answers on the thread `thread`, so it answers while this
// thread waits for termrun.
std::unique_ptr<HttpTestServer> server_on(QThread& thread)
{
    std::unique_ptr<HttpTestServer> server;
    QObject anchor;
    anchor.moveToThread(&thread);
    QMetaObject::invokeMethod(
        &anchor, [&] { server = std::make_unique<HttpTestServer>(); }, Qt::BlockingQueuedConnection);
    // The anchor goes with this function; it must leave the thread first.
    QMetaObject::invokeMethod(
        &anchor, [&] { anchor.moveToThread(QCoreApplication::instance()->thread()); }, Qt::BlockingQueuedConnection);
    return server;
}

} // namespace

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

    // A member's name may hold a NUL, which the screen shows as it is: the
    // screen is printed with it, byte for byte.
    void prints_a_screen_that_holds_a_nul()
    {
        TempTree tree;
        archive_builder::write_zip(tree.path("n.zip"), {archive_builder::file("nulXname.txt", "n")});
        QByteArray bytes = tree.read_file("n.zip");
        bytes.replace("nulX", QByteArray("nul\0", 4));
        tree.write_file("n.zip", bytes);
        const TermrunResult result = run_termrun({"-C", tree.root(), "-n", "unzip n.zip"});
        QVERIFY(result.finished);
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(result.output, "Archive:  n.zip\n  inflating: nul" + QString(QChar(0)) + "name.txt\n");
        QCOMPARE(tree.read_file("nul_name.txt"), QByteArray("n"));
    }

    void a_file_size_limit_ends_the_write_not_the_program_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("a redirection") << "cat big > out";
        QTest::newRow("cp") << "cp big out";
        QTest::newRow("sed -i") << "sed -i s/a/b/ big";
        QTest::newRow("tar -cf") << "tar -cf out.tar big";
        QTest::newRow("unzip") << "unzip big.zip -d out";
        QTest::newRow("curl -o") << "curl -s -o out <url>/big";
    }

    // Each writer meets a file-size limit as an error it reports ("File too
    // large"), and the program goes on to the next line: the limit's
    // signal, which would end it, is ignored by the program itself.
    void a_file_size_limit_ends_the_write_not_the_program()
    {
        QFETCH(QString, line);
        const qint64 limit = 100000;
        const QByteArray big(3 * limit, 'a');
        TempTree tree({{"big", big}});
        archive_builder::write_zip(tree.path("big.zip"), {archive_builder::file("big", big)});
        QThread serving;
        serving.start();
        std::unique_ptr<HttpTestServer> server = server_on(serving);
        HttpTestServer::Answer answer;
        answer.body = big;
        QMetaObject::invokeMethod(
            server.get(), [&] { server->set_answer("/big", answer); }, Qt::BlockingQueuedConnection);

        StartedWith state;
        state.file_size_limit = limit;
        line.replace("<url>", server->base_url());
        const TermrunResult result = run_termrun(state, {"-C", tree.root(), "-n", line, "echo next"});
        // Deleted on its own thread as that thread ends.
        server.release()->deleteLater();
        serving.quit();
        serving.wait();
        QVERIFY(result.finished);
        QCOMPARE(result.exit_code, 0);
        QVERIFY2(result.output.contains("File too large"), qPrintable(result.output));
        QVERIFY2(result.output.contains("\nnext\n"), qPrintable(result.output));
    }

    // The signals of a file-size limit and of a pipe nobody reads are
    // ignored in the program only, so that a write fails instead: every
    // program it starts begins with them at their defaults, as from a fresh
    // shell, and is ended by them.
    void programs_started_meet_a_limit_or_a_closed_pipe_as_from_a_shell_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("file-size limit") << int(SIGXFSZ) << QByteArray("head -c 200000 /dev/zero > out\necho $?\n");
        QTest::newRow("closed pipe") << int(SIGPIPE)
                                     << QByteArray("(yes; echo $? > status) | head -c 1 > /dev/null\ncat status\n");
    }

    void programs_started_meet_a_limit_or_a_closed_pipe_as_from_a_shell()
    {
        QFETCH(int, signal);
        QFETCH(QByteArray, script);
        TempTree tree(QList<TempTree::Entry>{{"run.sh", script}});
        StartedWith state;
        state.file_size_limit = 100000;
        // The built-in grep reads the program's own state, /bin/grep its own.
        const TermrunResult result = run_termrun(state, {"-C", tree.root(), "-n", "grep SigIgn /proc/self/status",
                                                         "/bin/grep SigIgn /proc/self/status", "/bin/sh run.sh"});
        QVERIFY(result.finished);
        QCOMPARE(result.exit_code, 0);
        const QStringList lines = result.output.split('\n');
        QVERIFY2(lines.size() > 3, qPrintable(result.output));
        const auto ignored = [](const QString& line) { return line.section(':', 1).trimmed().toULongLong(nullptr, 16); };
        QVERIFY2(ignored(lines.at(0)) & (1ULL << (signal - 1)), qPrintable(lines.at(0)));
        QCOMPARE(ignored(lines.at(1)), 0ULL);
        // 128 and the signal: the shell's child was ended by it (for
        // SIGXFSZ the shell says so too).
        QVERIFY2(lines.mid(2).contains(QString::number(128 + signal)), qPrintable(result.output));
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
