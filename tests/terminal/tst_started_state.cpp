#include "common/name_text.h"
#include "fs_fixture.h"
#include "temp_tree.h"
#include "termrun_client.h"
#include "test_env.h"

#include <QApplication>
#include <QFile>

#include <csignal>
#include <sys/stat.h>

// What the terminal's outside programs and the session itself see, whatever
// state the program was started in: signals ignored and descriptors left
// open by whoever started it, and home and data folders whose names are not
// UTF-8, with their U+FFFD twins beside them holding decoys.

namespace {

using Signals = QList<int>;
using Descriptors = QList<int>;
using Files = QList<QByteArray>;

const QByteArray REAL = "h\xe9";
const QByteArray TWIN = "h\xef\xbf\xbd";

// The plug-in folder below a data folder.
const QByteArray PLUGINS = "/QuillbarrowLLC/Terminal/plugins/commands";

QString in(const TempTree& tree, const QByteArray& relative)
{
    return fsops::decode(fsops::encode(tree.root()) + '/' + relative);
}

bool exists(const TempTree& tree, const QByteArray& relative)
{
    struct stat st {};
    return ::lstat((fsops::encode(tree.root()) + '/' + relative).constData(), &st) == 0;
}

// A folder named `name` holding marker.txt and a script plug-in "hello",
// each saying which folder it is. The twin's plug-in runs by itself, the
// real one through sh.
void plant(const TempTree& tree, const QByteArray& name, const QByteArray& says)
{
    const QByteArray folder = fsops::encode(tree.root()) + '/' + name;
    ::mkdir(folder.constData(), 0755);
    fs_fixture::write_file_named(folder + "/marker.txt", says + "\n");
    QByteArray plugins = folder;
    for (const QByteArray& part : PLUGINS.mid(1).split('/')) {
        plugins += '/' + part;
        ::mkdir(plugins.constData(), 0755);
    }
    fs_fixture::write_file_named(plugins + "/hello.sh", "#!/bin/sh\necho " + says + " plug-in\n");
    ::chmod((plugins + "/hello.sh").constData(), says == "real" ? 0644 : 0755);
}

} // namespace

class TestStartedState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outside_programs_start_clean_data()
    {
        QTest::addColumn<Signals>("ignored");
        QTest::addColumn<Descriptors>("open");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("screen");
        // A word with a "/" is no built-in command: these are outside programs.
        const QString ignored_ones = QStringLiteral("/bin/grep SigIgn /proc/self/status");
        const QString nothing_ignored = QStringLiteral("SigIgn: 0000000000000000\n\n"); // the tab shown as a blank
        QTest::newRow("from a script") << Signals{SIGINT, SIGQUIT} << Descriptors{} << ignored_ones << nothing_ignored;
        QTest::newRow("by nohup") << Signals{SIGHUP} << Descriptors{} << ignored_ones << nothing_ignored;
        QTest::newRow("with more signals ignored")
            << Signals{SIGPIPE, SIGTERM, SIGUSR1, SIGALRM} << Descriptors{} << ignored_ones << nothing_ignored;
        QTest::newRow("a script that interrupts itself")
            << Signals{SIGINT} << Descriptors{} << QStringLiteral("/bin/sh -c 'kill -INT $$ && echo went on'")
            << QStringLiteral("\n");
        // The one descriptor above 2 is the listing ls reads.
        QTest::newRow("with descriptors left open")
            << Signals{} << Descriptors{7, 8} << QStringLiteral("/bin/ls /proc/self/fd") << QStringLiteral("0\n1\n2\n3\n\n");
        QTest::newRow("writing to a descriptor left open")
            << Signals{} << Descriptors{7} << QStringLiteral("/bin/sh -c 'exec 2>/dev/null && echo leaked >&7 || echo refused'")
            << QStringLiteral("refused\n\n");
    }

    // Whoever started the program, an outside program starts as it would
    // from a fresh shell: every signal at its default, no descriptor but
    // 0, 1 and 2.
    void outside_programs_start_clean()
    {
        QFETCH(Signals, ignored);
        QFETCH(Descriptors, open);
        QFETCH(QString, line);
        QFETCH(QString, screen);
        TempTree tree;
        StartedWith state;
        state.ignored_signals = ignored;
        for (const int fd : open)
            state.open_files.insert(fd, tree.path(QStringLiteral("leak.txt")));
        const TermrunResult run = run_termrun(state, {QStringLiteral("-C"), tree.root(), QStringLiteral("-n"), line});
        QVERIFY2(run.finished && run.exit_code == 0, qPrintable(run.errors));
        QCOMPARE(run.output, screen);
        QCOMPARE(tree.read_file(QStringLiteral("leak.txt")), QByteArray());
    }

    void home_and_data_folders_are_the_folders_named_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<Files>("made");
        QTest::newRow("cd ~") << "HOME" << QStringList{"cd ~", "cat marker.txt"} << "real\n" << Files{};
        QTest::newRow("cd alone") << "HOME" << QStringList{"cd", "cat marker.txt"} << "real\n" << Files{};
        QTest::newRow("a redirection to ~") << "HOME" << QStringList{"echo X > ~/w.txt"} << "\n"
                                            << Files{REAL + "/w.txt"};
        QTest::newRow("a name with ~") << "HOME" << QStringList{"cat ~/marker.txt"} << "real\n" << Files{};
        QTest::newRow("the history file") << "HOME" << QStringList{"echo hi"} << "hi\n\n"
                                          << Files{REAL + "/.quillbarrow_terminal_history"};
        QTest::newRow("the plug-in folder") << "XDG_DATA_HOME" << QStringList{"hello"} << "real plug-in\n\n" << Files{};
    }

    // A home or data folder whose name is not UTF-8 is that folder, never
    // its twin with U+FFFD in the name, for the session as for the outside
    // programs, which get the variable's bytes.
    void home_and_data_folders_are_the_folders_named()
    {
        QFETCH(QString, variable);
        QFETCH(QStringList, lines);
        QFETCH(QString, screen);
        QFETCH(Files, made);
        TempTree tree;
        plant(tree, REAL, "real");
        plant(tree, TWIN, "twin");
        StartedWith state;
        state.environment.insert(variable, in(tree, REAL));
        const TermrunResult run =
            run_termrun(state, QStringList{QStringLiteral("-C"), tree.root(), QStringLiteral("-n")} + lines);
        QVERIFY2(run.finished && run.exit_code == 0, qPrintable(run.errors));
        QCOMPARE(run.output, screen);
        for (const QByteArray& file : made) {
            QVERIFY2(exists(tree, file), file.constData());
            QByteArray twin = file;
            QVERIFY(!exists(tree, twin.replace(REAL, TWIN)));
        }
    }

    // With the twin absent, nothing the session does makes it.
    void no_twin_is_made()
    {
        TempTree tree;
        QCOMPARE(::mkdir((fsops::encode(tree.root()) + '/' + REAL).constData(), 0755), 0);
        StartedWith state;
        state.environment.insert(QStringLiteral("HOME"), in(tree, REAL));
        state.environment.insert(QStringLiteral("XDG_DATA_HOME"), QString());
        const TermrunResult run = run_termrun(
            state, {QStringLiteral("-C"), tree.root(), QStringLiteral("-n"), QStringLiteral("echo X > ~/w.txt")});
        QVERIFY2(run.finished && run.exit_code == 0, qPrintable(run.errors));
        QVERIFY(exists(tree, REAL + "/w.txt"));
        QVERIFY(exists(tree, REAL + "/.local/share" + PLUGINS));
        QVERIFY(!exists(tree, TWIN));
    }
};

DIRSCOPE_TEST_MAIN(TestStartedState)
#include "tst_started_state.moc"
