/*
 * Runs the python command against a fake interpreter, a shell script, so the outcome does not
 * depend on an installed Python. Tests build a tree of files, point TMPDIR at a folder inside it
 * and put the fake on a PATH that the interpreter search reads. PY_MODE travels in the session's
 * environment and selects what the fake does. The process runs on after the command returns, so
 * the event loop must turn until the session has no running process before its full output can be
 * compared. Typed lines, Ctrl+C and closing are tried on a TerminalSession, other runs on a
 * recording one.
 */
#include "common/name_text.h"
#include "fs_fixture.h"
#include "recording_session.h"
#include "session_helpers.h"
#include "temp_tree.h"
#include "terminal/commands/python_cmd.h"
#include "terminal/session/terminal_session.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <memory>

namespace {

// A stand-in interpreter. By $PY_MODE: "err" writes to standard error only,
// "bytes" writes bytes that are not UTF-8, "cut" and "cut-err" write one
// character in two writes apart, "read" echoes one line it reads,
// "sleep" starts a long sleep, notes its process id and waits, "cat" shows
// its script and the file inner.txt of its folder; otherwise it
// prints every argument in brackets and its working folder.
const QByteArray FAKE_PYTHON = "#!/bin/sh\n"
                               "case \"$PY_MODE\" in\n"
                               "err) printf 'oops\\n' >&2 ;;\n"
                               "bytes) printf 'a\\377b' ;;\n"
                               "cut) printf '\\303'; /bin/sleep 0.2; printf '\\251\\n' ;;\n"
                               "cut-err) printf '\\303' >&2; /bin/sleep 0.2; printf '\\251\\n' >&2 ;;\n"
                               "read) read -r line; echo \"got:$line\" ;;\n"
                               "cat) cat \"$2\" inner.txt ;;\n"
                               "sleep) sleep 30 & echo $! > \"$PY_PID_FILE\"; wait ;;\n"
                               "*) for word in \"$@\"; do echo \"[$word]\"; done; echo \"cwd:$(pwd)\" ;;\n"
                               "esac\n";

// Builds a tree from specs: "dir/name" an interpreter script, "... (empty)"
// an empty executable file, "... (not executable)" a script without the
// right to run, "link -> target" a symbolic link.
void build(TempTree& tree, const QStringList& specs)
{
    // Taken by value because the suffix is chopped off the spec below.
    for (QString spec : specs) {
        const qsizetype arrow = spec.indexOf(QLatin1String(" -> "));
        if (arrow > 0) {
            // In "link -> tmp/x" the arrow starts at 4, so left(4) is the link's name and mid(8)
            // its target. A failed check returns from build() only; the calling test goes on.
            QVERIFY(QFile::link(tree.path(spec.mid(arrow + 4)), tree.path(spec.left(arrow))));
            continue;
        }
        if (spec.endsWith(QLatin1Char('/'))) {
            tree.make_dir(spec);
            continue;
        }
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        QByteArray body = FAKE_PYTHON;
        if (spec.endsWith(QLatin1String(" (empty)"))) {
            // The number chopped is the suffix with its leading space: "a/python3 (empty)" loses 8
            // characters and leaves "a/python3". The longer suffix below takes 17. The file keeps
            // its right to run, so only its size sets it apart.
            spec.chop(8);
            body.clear();
        } else if (spec.endsWith(QLatin1String(" (not executable)"))) {
            spec.chop(17);
            permissions = QFile::ReadOwner | QFile::WriteOwner;
        }
        tree.write_file(spec, body);
        // Set after writing, since the file has to exist before its permissions can change.
        QFile::setPermissions(tree.path(spec), permissions);
    }
}

// The temporary folder of the tests lies inside a tree, where the tree's
// other folders are not below it.
class TempFolderIn {
public:
    // The search refuses interpreters in or below the temporary folder. With TMPDIR moved to "tmp"
    // inside the tree, "a" or "bin" beside it can be accepted while "tmp" is refused. Needs the
    // tree to exist already; declared after it, this object restores TMPDIR before the tree is
    // destroyed.
    explicit TempFolderIn(TempTree& tree)
        : m_saved(qgetenv("TMPDIR"))
    {
        tree.make_dir("tmp");
        qputenv("TMPDIR", tree.path("tmp").toUtf8());
    }
    ~TempFolderIn() { qputenv("TMPDIR", m_saved); }

private:
    QByteArray m_saved;
};

// True while the process `pid` exists and is not a zombie waiting to be
// reaped.
bool alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // An entry that cannot be opened means the process has gone, reaping included.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows the bracketed program name: in "812 (sh) Z 1" the last ")" plus 2
    // lands on Z. The last bracket is taken because the name may contain brackets itself. A killed
    // process that nobody has reaped yet still has an entry, so Z must count as ended.
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

void wait_until_ended(CommandSession& session)
{
    // The macro keeps the event loop turning, which lets the process's output and its end be
    // noticed. On a timeout it returns from this helper only, and the calling test goes on to its
    // own comparison.
    QTRY_VERIFY_WITH_TIMEOUT(session.running_process() == nullptr, 10000);
}

} // namespace

class TestPythonCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row, so the two names must change together.
    void search_data();
    void search();
    void search_without_session_path();

    void starts_the_interpreter_data();
    void starts_the_interpreter();
    void output_chunks_data();
    void output_chunks();
    void piped_text_is_not_input();
    void failed_start();
    void debug_line_outside_store_release();
    void earlier_interpreter_ending_keeps_the_later_one();

    void typed_lines_reach_the_script();
    void ctrl_c_ends_the_script_and_what_it_started();
    void closing_the_session_ends_the_script();

    void names_that_are_not_utf8_keep_their_bytes();
};

void TestPythonCommand::search_data()
{
    // In "path" the text <root> is replaced by the tree's real path. "found" is relative to that
    // root, and empty means that no interpreter may be found.
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("found");

    // The folder order outranks the name: "python" in the first folder wins over "python3" in the
    // second. The next row shows that the name decides only within one folder.
    QTest::newRow("PATH order first") << QStringList{"a/python", "b/python3"} << "<root>/a:<root>/b" << "a/python";
    QTest::newRow("python3 before python") << QStringList{"a/python", "a/python3"} << "<root>/a" << "a/python3";
    QTest::newRow("empty file that does not run") << QStringList{"a/python3 (empty)", "a/python"} << "<root>/a" << "a/python";
    QTest::newRow("not executable") << QStringList{"a/python3 (not executable)", "b/python3"} << "<root>/a:<root>/b"
                                    << "b/python3";
    QTest::newRow("empty entries skipped") << QStringList{"a/python3"} << "::  :<root>/a" << "a/python3";
    // Quotes are not stripped, so the entry names a folder that does not exist.
    QTest::newRow("quoted entry") << QStringList{"a/python3"} << "\"<root>/a\"" << "";
    QTest::newRow("temporary folder") << QStringList{"tmp/python3"} << "<root>/tmp" << "";
    QTest::newRow("below the temporary folder") << QStringList{"tmp/x/python3"} << "<root>/tmp/x" << "";
    // The link itself lies outside the temporary folder; only following it shows where the
    // interpreter really is. A check on the PATH text alone would accept it.
    QTest::newRow("link into the temporary folder") << QStringList{"tmp/x/python3", "link -> tmp/x"} << "<root>/link" << "";
    // Backslashes are ordinary characters in a name here, so this is one oddly named folder below
    // "u". It is refused for its name although it lies outside the temporary folder, and the
    // search moves on to "b".
    QTest::newRow("AppData temp marker in any case")
        << QStringList{"u/AppData\\Local\\TEMP/python3", "b/python"} << "<root>/u/AppData\\Local\\TEMP:<root>/b" << "b/python";
    // The path handed back is the real one, not the one through the link.
    QTest::newRow("link to a folder") << QStringList{"real/python3", "alias -> real"} << "<root>/alias" << "real/python3";
    QTest::newRow("nothing anywhere") << QStringList{"a/"} << "<root>/a:<root>/missing" << "";
}

void TestPythonCommand::search()
{
    QFETCH(QStringList, tree);
    QFETCH(QString, path);
    QFETCH(QString, found);

    TempTree fixture;
    build(fixture, tree);
    TempFolderIn temp(fixture);
    // Results come back with links resolved, so the root must be resolved too, or a link above the
    // tree would make equal places compare as different.
    const QString root = QFileInfo(fixture.root()).canonicalFilePath();
    const QMap<QString, QString> env{{"PATH", QString(path).replace("<root>", root)}};

    const std::optional<QString> interpreter = python_command::find_interpreter(env);
    QCOMPARE(interpreter.value_or(QString()), found.isEmpty() ? QString() : root + "/" + found);
}

void TestPythonCommand::search_without_session_path()
{
    TempTree fixture;
    build(fixture, {"a/python3"});
    TempFolderIn temp(fixture);
    const QByteArray saved = qgetenv("PATH");

    // The program's own PATH stands in for a session that has none.
    qputenv("PATH", fixture.path("a").toUtf8());
    const std::optional<QString> interpreter = python_command::find_interpreter({{"HOME", "/"}});
    // A session PATH counts even when empty.
    const std::optional<QString> with_empty = python_command::find_interpreter({{"PATH", ""}});
    // Now neither the session nor the program has a PATH, and the command throws. With a PATH that
    // merely lacks an interpreter it prints an error instead, as the rows of
    // starts_the_interpreter show.
    qunsetenv("PATH");
    RecordingSession session(fixture.root());
    session.env().remove("PATH");
    PythonCommand python;
    QVERIFY_THROWS_EXCEPTION(CommandError, python.execute(session, {"x.py"}));
    qputenv("PATH", saved);

    // Compared only after PATH is back, because a failed comparison leaves the method at once.
    QCOMPARE(QFileInfo(interpreter.value_or(QString())).canonicalFilePath(),
             QFileInfo(fixture.path("a/python3")).canonicalFilePath());
    QVERIFY(!with_empty);
}

void TestPythonCommand::starts_the_interpreter_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("screen");

    // With no arguments the missing interpreter is still reported rather than the usage text, so
    // the search comes before the check for arguments.
    QTest::newRow("alone without an interpreter")
        << false << QStringList{} << "Error: Python interpreter not found in PATH (excluding temp directories).";
    QTest::newRow("script without an interpreter")
        << false << QStringList{"demo.py"} << "Error: Python interpreter not found in PATH (excluding temp directories).";
    QTest::newRow("alone") << true << QStringList{} << "Usage: python <script_name.py> [args] or python [flags]";
    // The fake prints each argument in brackets, which makes the added -u visible. It comes before
    // the user's words, where Python takes it as its own option for unbuffered output.
    QTest::newRow("interpreter options") << true << QStringList{"--version"} << "[-u]\n[--version]\ncwd:<work>\n";
    QTest::newRow("-c with a program") << true << QStringList{"-c", "print(1)", "x y"}
                                       << "[-u]\n[-c]\n[print(1)]\n[x y]\ncwd:<work>\n";
    // A first word that is not an option becomes a full path in the session's folder; later words
    // pass unchanged, and "b c" stays one argument. No demo.py is ever created, so the command
    // must start the interpreter without checking for the script.
    QTest::newRow("script in the folder") << true << QStringList{"demo.py", "a", "b c"}
                                          << "[-u]\n[<work>/demo.py]\n[a]\n[b c]\ncwd:<work>\n";
    // The command line expands a "~" typed without quotes; one that reaches
    // the command is a name.
    QTest::newRow("script in a folder named ~") << true << QStringList{"~/demo.py"}
                                                << "[-u]\n[<work>/~/demo.py]\ncwd:<work>\n";
}

void TestPythonCommand::starts_the_interpreter()
{
    QFETCH(bool, installed);
    QFETCH(QStringList, args);
    QFETCH(QString, screen);

    TempTree fixture;
    build(fixture, {"bin/python3", "work/"});
    TempFolderIn temp(fixture);
    RecordingSession session(fixture.path("work"));
    // Without an interpreter PATH still names an existing folder, just one that holds none.
    session.env().insert("PATH", installed ? fixture.path("bin") : fixture.path("work"));
    PythonCommand python;
    python.execute(session, args);
    // Returns at once in the rows where nothing was started.
    wait_until_ended(session);

    QCOMPARE(session.screen(),
             QString(screen).replace("<work>", fixture.path("work")).replace("<home>", QDir::homePath()));
}

void TestPythonCommand::output_chunks_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("screen");
    QTest::newRow("standard error in red") << "err" << "\x1b[31moops\x1b[0m\n";
    // The invalid byte, octal 377, becomes one replacement character. The literal is split before
    // "b" because a hex escape would otherwise take that letter as another digit.
    QTest::newRow("bytes that are not UTF-8") << "bytes" << QString::fromUtf8("a\xef\xbf\xbd" "b");
    // The fake writes octal 303, waits 0.2 seconds and writes 251: together the UTF-8 form of
    // U+00E9. Decoding each read on its own would give two replacement characters, so the first
    // byte has to be kept for the next read.
    QTest::newRow("character cut between reads") << "cut" << QStringLiteral("\u00e9\n");
    // The colour codes appear once, so the incomplete first read must not produce a coloured piece
    // of its own.
    QTest::newRow("error character cut between reads") << "cut-err" << QStringLiteral("\x1b[31m\u00e9\x1b[0m\n");
}

void TestPythonCommand::output_chunks()
{
    QFETCH(QString, mode);
    QFETCH(QString, screen);

    TempTree fixture;
    build(fixture, {"bin/python3"});
    TempFolderIn temp(fixture);
    RecordingSession session(fixture.root());
    session.env().insert("PATH", fixture.path("bin"));
    session.env().insert("PY_MODE", mode);
    PythonCommand python;
    python.execute(session, {"s.py"});
    wait_until_ended(session);

    QCOMPARE(session.screen(), screen);
}

void TestPythonCommand::piped_text_is_not_input()
{
    TempTree fixture;
    build(fixture, {"bin/python3"});
    TempFolderIn temp(fixture);
    RecordingSession session(fixture.root());
    session.env().insert("PATH", fixture.path("bin"));
    session.env().insert("PY_MODE", "read");
    // Text piped to the command must not reach the script: the fake echoes the first line it
    // reads, and that has to be the one written to the process below.
    session.set_stdin(QStringLiteral("piped"));
    PythonCommand python;
    python.execute(session, {"s.py"});

    QVERIFY(session.running_process());
    QVERIFY(session.running_process()->waitForStarted());
    session.running_process()->write("typed\n");
    wait_until_ended(session);
    QCOMPARE(session.screen(), "got:typed\n");
}

void TestPythonCommand::failed_start()
{
    TempTree fixture;
    build(fixture, {"bin/python3"});
    TempFolderIn temp(fixture);
    // This folder is never created, so the process cannot enter its working folder and fails to
    // start although the interpreter itself is fine.
    RecordingSession session(fixture.path("gone"));
    session.env().insert("PATH", fixture.path("bin"));
    PythonCommand python;
    python.execute(session, {"s.py"});

    QTRY_VERIFY(!session.screen().isEmpty());
    const QString exe = QFileInfo(fixture.path("bin/python3")).canonicalFilePath();
    // Only the two ends are compared; the text between them is the reason for the failure, which
    // the test leaves open.
    QVERIFY2(session.screen().startsWith("Python process error: "), qPrintable(session.screen()));
    QVERIFY2(session.screen().endsWith(" (Exec: " + exe + ")"), qPrintable(session.screen()));
    // Typed lines are commands again.
    QTRY_VERIFY(!session.running_process() || session.running_process()->state() == QProcess::NotRunning);
}

void TestPythonCommand::debug_line_outside_store_release()
{
    TempTree fixture;
    build(fixture, {"bin/python3"});
    TempFolderIn temp(fixture);
    RecordingSession session(fixture.root());
    session.set_store_release(false);
    session.env().insert("PATH", fixture.path("bin"));
    PythonCommand python;
    python.execute(session, {"--version", "a\\b"});
    wait_until_ended(session);

    const QString exe = QFileInfo(fixture.path("bin/python3")).canonicalFilePath();
    // The first piece is the debug line, written ahead of the script's output. It lists -u with
    // the other arguments and doubles backslashes: the argument a\b is shown as a\\b.
    QCOMPARE(session.captured().first(), "Debug: Executing '" + exe + "' with args: ['-u', '--version', 'a\\\\b']\n");
}

void TestPythonCommand::earlier_interpreter_ending_keeps_the_later_one()
{
    TempTree fixture;
    build(fixture, {"bin/python3"});
    TempFolderIn temp(fixture);
    RecordingSession session(fixture.root());
    session.env().insert("PATH", fixture.path("bin"));
    PythonCommand python;
    python.execute(session, {"quick.py"});
    // A QPointer turns null when its object is deleted, so the test can watch the first process go
    // without touching freed memory.
    QPointer<QProcess> first = session.running_process();
    // Affects only the next start; the first process already has its environment. The second then
    // waits for a line and so outlives the first.
    session.env().insert("PY_MODE", "read");
    python.execute(session, {"waits.py"});
    QPointer<QProcess> second = session.running_process();
    QVERIFY(first && second && first != second);

    QTRY_VERIFY_WITH_TIMEOUT(!first, 10000);
    // The end of the first process may clear the session's running process only if it is still
    // that one. Otherwise typed lines would no longer reach the second.
    QCOMPARE(session.running_process(), second.data());
    second->write("line\n");
    wait_until_ended(session);
    QVERIFY(session.screen().endsWith("got:line\n"));
}

void TestPythonCommand::typed_lines_reach_the_script()
{
    TempTree fixture;
    build(fixture, {"bin/python3"});
    TempFolderIn temp(fixture);
    TerminalSession session(nullptr, fixture.root());
    // The fake's folder goes in front so that it wins over an installed python3.
    session.env().insert("PATH", fixture.path("bin") + ":" + session.env().value("PATH"));
    session.env().insert("PY_MODE", "read");
    session.clear_output();
    session.submit_line("echo x | python s.py", false);

    // Until the program counts as running, a typed line would not be passed to it as input.
    QTRY_VERIFY(session.program_running());
    session.submit_line("hello", false);
    QTRY_VERIFY_WITH_TIMEOUT(!session.program_running(), 10000);
    QTRY_VERIFY(screen_text(session).contains("got:hello"));
    // Checked after "got:hello" has arrived: the fake prints a single "got:" line, so the piped x
    // can no longer turn up later.
    QVERIFY(!screen_text(session).contains("got:x"));
    // Lines are commands again.
    session.submit_line("pwd", false);
    QVERIFY(screen_text(session).contains(fixture.root()));
}

void TestPythonCommand::ctrl_c_ends_the_script_and_what_it_started()
{
    TempTree fixture;
    build(fixture, {"bin/python3"});
    TempFolderIn temp(fixture);
    TerminalSession session(nullptr, fixture.root());
    // The rest of PATH is kept because the fake calls sleep by its plain name in this mode.
    session.env().insert("PATH", fixture.path("bin") + ":" + session.env().value("PATH"));
    session.env().insert("PY_MODE", "sleep");
    session.env().insert("PY_PID_FILE", fixture.path("pid"));
    session.submit_line("python s.py", false);
    // The shell creates the file before it writes the number, so existing is not enough; an empty
    // file would be read as process 0.
    QTRY_VERIFY(fixture.exists("pid") && !fixture.read_file("pid").trimmed().isEmpty());
    // This is the sleep started by the script, not the script's own shell. Ending the shell alone
    // would leave it running.
    const pid_t sleeper = fixture.read_file("pid").trimmed().toInt();
    QVERIFY(alive(sleeper));
    // Ctrl+C reaches a program once Qt has seen it start.
    QTRY_VERIFY(session.program_running());

    session.handle_ctrl_c();
    QTRY_VERIFY_WITH_TIMEOUT(!session.program_running(), 10000);
    QVERIFY(screen_text(session).contains("^C"));
    // The waits here add up to well under the 30 seconds the sleep would last, so it cannot pass
    // by ending on its own.
    QTRY_VERIFY(!alive(sleeper));
}

void TestPythonCommand::closing_the_session_ends_the_script()
{
    TempTree fixture;
    build(fixture, {"bin/python3"});
    TempFolderIn temp(fixture);
    // Held by pointer so that the test can destroy the session while the script is still running.
    auto session = std::make_unique<TerminalSession>(nullptr, fixture.root());
    session->env().insert("PATH", fixture.path("bin") + ":" + session->env().value("PATH"));
    session->env().insert("PY_MODE", "sleep");
    session->env().insert("PY_PID_FILE", fixture.path("pid"));
    session->submit_line("python s.py", false);
    QTRY_VERIFY(fixture.exists("pid") && !fixture.read_file("pid").trimmed().isEmpty());
    const pid_t sleeper = fixture.read_file("pid").trimmed().toInt();
    QVERIFY(alive(sleeper));

    session.reset();
    QTRY_VERIFY(!alive(sleeper));
}

// The interpreter's folder, the script's name and the session's folder are
// found and handed over by their bytes: beside each stands the name Qt's
// conversion makes of it, with contents of its own.
void TestPythonCommand::names_that_are_not_utf8_keep_their_bytes()
{
    TempTree fixture;
    TempFolderIn temp(fixture);
    // Paths are put together as bytes, since a QString made by the usual conversion could not
    // carry the odd byte.
    const QByteArray root = QFile::encodeName(QFileInfo(fixture.root()).canonicalFilePath());
    const auto write = [](const QByteArray& path, const QByteArray& bytes, mode_t mode) {
        fs_fixture::write_file_named(path, bytes);
        QCOMPARE(::chmod(path.constData(), mode), 0);
    };
    // The byte e9 alone is not valid UTF-8, and ef bf bd is the replacement character that a lossy
    // conversion puts in its place. If any step converts a name that way, it finds the second set
    // and its "other" text gives it away.
    for (const QByteArray& odd : {QByteArray("\xe9"), QByteArray("\xef\xbf\xbd")}) {
        const bool real = odd == "\xe9";
        QCOMPARE(::mkdir((root + "/py" + odd).constData(), 0755), 0);
        QCOMPARE(::mkdir((root + "/sub" + odd).constData(), 0755), 0);
        write(root + "/py" + odd + "/python3", real ? FAKE_PYTHON : "#!/bin/sh\necho other interpreter\n", 0755);
        write(root + "/caf" + odd + ".py", real ? "real script\n" : "other script\n", 0644);
        write(root + "/sub" + odd + "/inner.txt", real ? "real inner\n" : "other inner\n", 0644);
    }
    QCOMPARE(python_command::find_interpreter({{"PATH", fsops::decode(root + "/py\xe9")}}),
             fsops::decode(root + "/py\xe9/python3"));

    RecordingSession session(fsops::decode(root + "/sub\xe9"));
    // The system folders are needed because the fake runs cat by its plain name. They come last,
    // so the odd folder is searched first.
    session.env().insert("PATH", fsops::decode(root + "/py\xe9:/usr/bin:/bin"));
    session.env().insert("PY_MODE", "cat");
    PythonCommand python;
    // The name is relative to the session's folder. The fake receives -u first and the script's
    // path second, and shows that second argument.
    python.execute(session, {fsops::decode("../caf\xe9.py")});
    wait_until_ended(session);
    // The first line proves the interpreter and the script's name, the second the working folder,
    // as inner.txt is opened relative to it.
    QCOMPARE(session.screen(), "real script\nreal inner\n");
    // Removed by their bytes, files first, because rmdir takes only empty folders.
    for (const char* name : {"py\xe9/python3", "py\xef\xbf\xbd/python3", "caf\xe9.py", "caf\xef\xbf\xbd.py",
                             "sub\xe9/inner.txt", "sub\xef\xbf\xbd/inner.txt"})
        ::unlink((root + '/' + name).constData());
    for (const char* name : {"py\xe9", "py\xef\xbf\xbd", "sub\xe9", "sub\xef\xbf\xbd"})
        ::rmdir((root + '/' + name).constData());
}

DIRSCOPE_TEST_MAIN(TestPythonCommand)
#include "tst_python_command.moc"
