/*
 * Checks that the git, scp and rsync commands hand their words on unchanged, at two depths. The
 * commands() table runs one command object on a RecordingSession and compares the screen text and
 * the recorded system call. The whole_words_reach_the_tool() table types a line into a
 * TerminalSession, where scripts in a temporary tree take the place of the tools and print what
 * they got. Both tests change PATH for the whole test process, so each puts back the value saved
 * in initTestCase() before its first comparison.
 */
#include "recording_session.h"
#include "session_helpers.h"
#include "temp_tree.h"
#include "terminal/commands/git.h"
#include "terminal/commands/rsync.h"
#include "terminal/commands/scp.h"
#include "terminal/session/terminal_session.h"
#include "test_env.h"

#include <QFile>

namespace {

// Stand-ins for git, scp and rsync: each prints its name, then every
// argument in brackets on a line of its own, then, when $READ_INPUT is set,
// what it reads.
const QByteArray FAKE_TOOL = "#!/bin/sh\n"
                             "echo \"${0##*/}\"\n"
                             "for word in \"$@\"; do echo \"[$word]\"; done\n"
                             "[ -n \"$READ_INPUT\" ] && while IFS= read -r line || [ -n \"$line\" ]; do echo \"in:$line\"; done\n"
                             "exit 0\n";

void make_tool(TempTree& tree, const QString& path)
{
    tree.write_file(path, FAKE_TOOL);
    // setPermissions() replaces the whole set, so the read bit is named again beside the execute
    // bit: the shell has to read the script to run it.
    QFile::setPermissions(tree.path(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A further command needs a branch of its own before the last return, which takes every other name
// as rsync.
std::unique_ptr<Command> make_command(const QString& name)
{
    if (name == QLatin1String("git"))
        return std::make_unique<GitCommand>();
    if (name == QLatin1String("scp"))
        return std::make_unique<ScpCommand>();
    return std::make_unique<RsyncCommand>();
}

const QString SCP_HELP = "Usage: scp [OPTION]... [[user@]host1:]file1 ... [[user@]host2:]file2\n"
                         "Secure copy (remote file copy program)\n"
                         "\n"
                         "Options:\n"
                         "  -P port       Port to connect to on the remote host\n"
                         "  -r            Recursively copy entire directories\n"
                         "  -i identity   Selects a file from which the identity (private key) is read\n"
                         "  --version     output version information and exit\n"
                         "  --help        display this help and exit\n"
                         "\n"
                         "Note: Interactive password prompts are not supported. Use SSH keys for authentication.";

const QString RSYNC_HELP = "Usage: rsync [OPTION]... SRC [SRC]... DEST\n"
                           "Fast, versatile, remote (and local) file-copying tool\n"
                           "\n"
                           "Options:\n"
                           "  -a, --archive       archive mode; equals -rlptgoD (no -H,-A,-X)\n"
                           "  -v, --verbose       increase verbosity\n"
                           "  -z, --compress      compress file data during the transfer\n"
                           "  -P                  same as --partial --progress\n"
                           "  --version           output version information and exit\n"
                           "  --help              display this help and exit";

} // namespace

class TestRemoteTools : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void commands_data();
    void commands();
    void whole_words_reach_the_tool_data();
    void whole_words_reach_the_tool();

private:
    TempTree m_tree;
    QByteArray m_saved_path;
};

void TestRemoteTools::initTestCase()
{
    // session-only is named in the session's PATH alone. A command that looked for its tool there
    // would find rsync in the rows that say it is not installed.
    for (const char* name : {"bin/git", "bin/scp", "bin/rsync", "session-only/rsync"})
        make_tool(m_tree, QString::fromLatin1(name));
    m_tree.make_dir("work");
    m_saved_path = qgetenv("PATH");
}

void TestRemoteTools::cleanupTestCase()
{
    qputenv("PATH", m_saved_path);
}

void TestRemoteTools::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QStringList>("args");
    // An empty text stands for no piped input: set_stdin() is then not called.
    QTest::addColumn<QString>("stdin");
    QTest::addColumn<QString>("screen");
    // The words handed to run_system_command, then the input text (or
    // "<none>"); empty when nothing was run.
    QTest::addColumn<QStringList>("run");

    QTest::newRow("git alone asks git for help") << "git" << true << QStringList{} << "" << ""
                                                 << QStringList{"git", "--help", "<none>"};
    QTest::newRow("git --version reaches git") << "git" << true << QStringList{"--version"} << "" << ""
                                               << QStringList{"git", "--version", "<none>"};
    // The session has piped text here, yet the call is expected without input. The rsync row
    // further down expects its text to be passed on.
    QTest::newRow("git gets no piped text") << "git" << true << QStringList{"commit", "-m", "first commit"} << "piped" << ""
                                            << QStringList{"git", "commit", "-m", "first commit", "<none>"};

    // The order of the words does not decide: --version is answered although --help stands before
    // it.
    QTest::newRow("scp --version wins") << "scp" << true << QStringList{"a", "--help", "--version"} << ""
                                        << "scp (Quillbarrow Terminal) 0.1.0" << QStringList{};
    QTest::newRow("scp --help after operands") << "scp" << true << QStringList{"f", "host:", "--help"} << "" << SCP_HELP
                                               << QStringList{};
    // Help has to come without the tool, so this row leaves rsync uninstalled.
    QTest::newRow("rsync --help") << "rsync" << false << QStringList{"--help"} << "" << RSYNC_HELP << QStringList{};
    QTest::newRow("scp not installed") << "scp" << false << QStringList{"f", "host:"} << ""
                                       << "scp: command not found. Please ensure OpenSSH client is installed and in your PATH."
                                       << QStringList{};
    // Without the tool and without words the missing tool is reported; with the tool present the
    // same empty list gives the usage line. The look for the tool therefore comes before the count
    // of words.
    QTest::newRow("rsync not installed, no words") << "rsync" << false << QStringList{} << ""
                                                   << "rsync: command not found. Please ensure rsync is installed and in your PATH."
                                                   << QStringList{};
    QTest::newRow("scp usage") << "scp" << true << QStringList{} << ""
                               << "scp: usage: scp [options] [[user@]host1:]file1 ... [[user@]host2:]file2" << QStringList{};
    QTest::newRow("rsync usage") << "rsync" << true << QStringList{} << "" << "rsync: usage: rsync [options] source destination"
                                 << QStringList{};
    // Words joined and split again would turn my file.txt into two entries, and the lists would
    // differ.
    QTest::newRow("scp words as typed") << "scp" << true << QStringList{"-P", "22", "my file.txt", "host:"} << "" << ""
                                        << QStringList{"scp", "-P", "22", "my file.txt", "host:", "<none>"};
    QTest::newRow("rsync gets the piped text") << "rsync" << true << QStringList{"-av", "src", "dst"} << "data" << ""
                                               << QStringList{"rsync", "-av", "src", "dst", "data"};
    QTest::newRow("--version=1 is an ordinary word") << "rsync" << true << QStringList{"--version=1"} << "" << ""
                                                     << QStringList{"rsync", "--version=1", "<none>"};
}

void TestRemoteTools::commands()
{
    QFETCH(QString, command);
    QFETCH(bool, installed);
    QFETCH(QStringList, args);
    QFETCH(QString, stdin);
    QFETCH(QString, screen);
    QFETCH(QStringList, run);

    // Installed or not is a matter of the program's PATH, whatever the
    // session's says.
    qputenv("PATH", installed ? m_tree.path("bin").toUtf8() : QByteArray("/nowhere"));
    RecordingSession session(m_tree.path("work"));
    // The session's PATH holds all the tools in every row, also when the process's own PATH is
    // /nowhere.
    session.env().insert("PATH", m_tree.path("bin") + ":" + m_tree.path("session-only"));
    if (!stdin.isEmpty())
        session.set_stdin(stdin);
    // The command object lives only to the end of this statement; the checks below read what the
    // session has kept.
    make_command(command)->execute(session, args);
    // A failed QCOMPARE returns from the function at once, so a later restore could leave /nowhere
    // in PATH for the next rows.
    qputenv("PATH", m_saved_path);

    QCOMPARE(session.screen(), screen);
    if (run.isEmpty()) {
        QCOMPARE(session.system_calls().size(), 0);
        return;
    }
    QCOMPARE(session.system_calls().size(), 1);
    const RecordingSession::SystemCall call = session.system_calls().first();
    QCOMPARE(call.kind, WordList::Plain);
    QCOMPARE(call.words + QStringList{call.input_data.value_or("<none>")}, run);
}

void TestRemoteTools::whole_words_reach_the_tool_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("screen");
    QTest::newRow("git keeps a quoted message whole")
        << "git commit -m \"first commit\"" << "git\n[commit]\n[-m]\n[first commit]\n";
    // The quotes go, but what they held is neither run, expanded nor taken as a redirection. The
    // empty pair of quotes still counts as a word and prints [].
    QTest::newRow("shell characters stay text") << "git log '$(touch x) *' \"a'b\" '' '>x'"
                                                << "git\n[log]\n[$(touch x) *]\n[a'b]\n[]\n[>x]\n";
    QTest::newRow("scp file name with a blank") << "scp 'my file.txt' host:" << "scp\n[my file.txt]\n[host:]\n";
    QTest::newRow("piped text is rsync's input") << "say data | rsync -av src dst"
                                                 << "rsync\n[-av]\n[src]\n[dst]\nin:data\n";
}

void TestRemoteTools::whole_words_reach_the_tool()
{
    QFETCH(QString, line);
    QFETCH(QString, screen);

    // The tree's bin stands first, so its scripts win over installed tools, while other programs
    // can still be found behind it.
    qputenv("PATH", m_tree.path("bin").toUtf8() + ":" + m_saved_path);
    TerminalSession session(nullptr, m_tree.path("work"));
    add_test_commands(session);
    session.env().insert("PATH", m_tree.path("bin") + ":" + session.env().value("PATH"));
    // The script reads its input until the end, so reading is switched on only for lines that pipe
    // something into it.
    if (line.contains(QLatin1Char('|')))
        session.env().insert("READ_INPUT", "1");
    const QString shown = run_lines(session, {line});
    qputenv("PATH", m_saved_path);

    QCOMPARE(shown, screen);
    // Had a shell seen the words, $(touch x) would have made this file in the session's folder.
    QVERIFY(!QFile::exists(m_tree.path("work/x")));
}

DIRSCOPE_TEST_MAIN(TestRemoteTools)
#include "tst_remote_tools.moc"
