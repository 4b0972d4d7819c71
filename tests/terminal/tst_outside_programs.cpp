/*
 * Runs real programs through TerminalSession and compares what reaches the screen, redirected
 * files and later pipe stages with the expected text or bytes. A test lays out files and small
 * shell scripts in a TempTree, builds a session in it and hands it command lines. Those calls
 * block until the program ends, while the session's wait keeps Qt events going. Anything to be
 * done during a run, such as typing, pressing keys or closing, must therefore be scheduled with
 * when_running before the blocking call. A Watchdog armed beforehand interrupts a run that hangs,
 * and a count over /proc shows whether killed processes are really gone.
 */
#include "common/line_end.h"
#include "common/name_text.h"
#include "platform/command_processor.h"
#include "platform/service.h"
#include "session_helpers.h"
#include "temp_tree.h"
#include "terminal/session/terminal_session.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <functional>

namespace {

// The execute bit is set after writing, as a script without it can be neither started by path nor
// found by program look-up. An empty body gives a script that does nothing and succeeds.
void make_script(TempTree& tree, const QString& relative, const QByteArray& body)
{
    tree.write_file(relative, "#!/bin/sh\n" + body);
    QFile::setPermissions(tree.path(relative), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs `action` once the session's program runs (polled from inside the
// session's wait for it).
void when_running(TerminalSession& session, std::function<void()> action, int delay_ms = 50)
{
    // The timer is a child of the session, so it goes with the session if no program ever runs;
    // the action is then never called.
    auto* poll = new QTimer(&session);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [&session, poll, action, delay_ms] {
        // The poll starts before the command line does, so its first ticks may find no program yet
        // and must simply wait for the next.
        if (!session.program_running())
            return;
        poll->stop();
        poll->deleteLater();
        // The delay gives the program time to get going after its start, for example to spawn
        // children. With the session as context, the action is dropped if the session is deleted
        // in the meantime.
        QTimer::singleShot(delay_ms, &session, action);
    });
    poll->start();
}

// Ends a program that runs longer than a test allows, so a failing test
// never hangs the suite.
class Watchdog {
public:
    // Declare it after the session, so that it is destroyed first and its timer cannot fire into a
    // session that is gone. It works only while events are processed, which the session's wait
    // does.
    explicit Watchdog(TerminalSession& session, int ms = 60000)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &session, [&session, this] {
            // Set before the interrupt, because handle_ctrl_c makes the blocked call in the test
            // return, and the test then reads this flag.
            fired = true;
            session.handle_ctrl_c();
        });
        m_timer.start(ms);
    }
    // Tests check this last: output can match even though the program had to be interrupted, and
    // only this flag tells the two apart.
    bool fired = false;

private:
    QTimer m_timer;
};

// Processes (not zombies) whose command line holds `marker`.
int processes_with(const QString& marker)
{
    int count = 0;
    // The listing also holds folders that are no processes, and a process may end before its files
    // are opened. Neither has a cmdline to open, so both are skipped.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // The arguments in cmdline are separated by NUL bytes. Turned into blanks, they let a
        // marker span two arguments, such as "sleep 37.123456".
        if (!QString::fromUtf8(cmdline.readAll().replace('\0', ' ')).contains(marker))
            continue;
        QFile stat("/proc/" + pid + "/stat");
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            // The process name stands in parentheses and may itself hold blanks or a ")", so the
            // state letter is found from the last ")". In "12 (sleep) Z 1" that is at index 9, and
            // the state at 11. A zombie has already ended and only waits for its parent to collect
            // it.
            if (text.mid(text.lastIndexOf(')') + 2, 1) == "Z")
                continue;
        }
        ++count;
    }
    return count;
}

// 20,000 lines of non-ASCII text, far more than one read of a pipe.
QByteArray long_utf8_text()
{
    // Each line is ten two-byte characters and a line feed, 21 bytes, so the whole is 420,000
    // bytes. A read that stopped after 4096 bytes would hold 195 lines (4095 bytes) and half a
    // character.
    return QString(QStringLiteral("\u00e9").repeated(10) + '\n').repeated(20000).toUtf8();
}

// Bytes no UTF-8 decoder reads as they are: every byte value, forms that
// look like UTF-8 but are not (an encoded surrogate, overlong forms, a code
// point past U+10FFFF), and random bytes far more than one read of a pipe,
// ending inside a character.
QByteArray stray_bytes()
{
    QByteArray bytes;
    // The counter is an int because a char could never reach 256, and the loop would not end.
    for (int value = 0; value < 256; ++value)
        bytes += char(value);
    bytes += "\xED\xA0\x80\xED\xBF\xBF\xC0\x80\xE0\x80\x80\xF4\x90\x80\x80\xF0\x9F\x98\x80";
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(53);
    for (int i = 0; i < 300000; ++i)
        bytes += char(random.bounded(256));
    return bytes + "\xF0\x9F\x98";
}

// What `command` writes on its standard output, run by /bin/sh in `folder`.
QByteArray output_of(const QString& folder, const QString& command)
{
    // Gives the expected bytes without going through a session. Standard error is not part of the
    // result, and a shell that fails to start yields an empty array, which the caller has to check
    // for.
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

QString unique_sleep()
{
    // The random fraction makes the sleep's command line unique, so processes_with counts just the
    // processes of this test. At 37 seconds the sleep far outlasts the one-second checks: if it is
    // gone by then, it was ended and did not run out.
    return QStringLiteral("37.%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
}

// A command processor that cannot be started.
class MissingShell final : public platform::CommandProcessor {
public:
    // Only the program path differs from the native processor. Quoting, arguments and preparation
    // stay real, so a command gets as far as the start itself and fails there.
    QString program() const override { return QStringLiteral("/nonexistent/shell"); }
    QStringList arguments(const QString& text) const override { return native().arguments(text); }
    QString quote_word(const QString& word) const override { return native().quote_word(word); }
    void prepare(QProcess& process) const override { native().prepare(process); }
    void end_process_tree(QProcess& process) const override { native().end_process_tree(process); }
};

} // namespace

// Qt Test calls each private slot as a test. A slot whose name ends in _data runs first and fills
// a table, and its namesake then runs once per row, reading the row with QFETCH. Tests build their
// own session and files, so rows do not depend on what an earlier row left in them.
class TestOutsidePrograms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void output_streams_to_the_screen_in_the_sessions_folder_and_environment()
    {
        TempTree tree;
        // Set in the test process itself, not in the session. The expected "system" shows that the
        // session's unset does not hide such a variable from a program, while FOO, exported in the
        // session, does reach it.
        qputenv("DIRSCOPE_FROM_SYSTEM", "system");
        TerminalSession session(nullptr, tree.root());
        add_test_commands(session);
        const QString screen = run_lines(session, {"export FOO=bar", "unset DIRSCOPE_FROM_SYSTEM",
                                                   "/bin/pwd; /usr/bin/printenv FOO DIRSCOPE_FROM_SYSTEM"});
        QCOMPARE(screen, tree.root() + "\nbar\nsystem\n");
        // Both must be reset once the program has ended, or the session would still take itself to
        // be busy.
        QVERIFY(!session.running_process());
        QVERIFY(!session.current_process_cmd);
    }

    void error_output_is_red_on_screen_and_in_captures()
    {
        TempTree tree;
        // The message leaves in one write (printf's buffer, flushed at exit),
        // so it arrives as one chunk, wrapped in colour codes of its own.
        make_script(tree, "complain", "/usr/bin/printf 'complain: no such thing\\n' >&2\n");
        TerminalSession session(nullptr, tree.root());
        session.clear_output();
        session.execute_command_line(QStringLiteral("./complain"), false);
        QCOMPARE(screen_text(session), QStringLiteral("complain: no such thing\n"));
        QTextCursor cursor(session.output_area->document());
        // A cursor's charFormat is that of the character before it, so position 2 looks at the
        // second letter of the message.
        cursor.setPosition(2);
        QCOMPARE(cursor.charFormat().foreground().color().name(), QStringLiteral("#cd3131"));

        // A plain ">" takes standard error along with standard output. The file keeps the colour
        // codes, with the reset placed before the line end and not after it.
        session.execute_command_line(QStringLiteral("./complain > err.txt"), false);
        QCOMPARE(tree.read_file("err.txt"), QByteArray("\x1b[31mcomplain: no such thing\x1b[0m") + TEXT_LINE_END);
    }

    void invalid_bytes_show_as_replacement_characters()
    {
        TerminalSession session(nullptr);
        // The program's printf turns \377 into the single byte 255, which occurs nowhere in valid
        // UTF-8 and so becomes exactly one replacement character.
        QCOMPARE(run_lines(session, {"/usr/bin/printf 'a\\377b'"}), QStringLiteral("a\uFFFDb"));
    }

    // A program's output reaches a file and the next outside program as the
    // very bytes it wrote, whatever they are, and nothing more.
    void output_reaches_files_and_programs_as_its_bytes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("route");
        const QList<std::pair<QByteArray, QString>> programs{
            {"stray bytes", "/bin/cat stray.bin"},
            {"gzip stream", "gzip -c notes.txt"},
            {"text", "/bin/cat notes.txt"},
        };
        // Three programs by three routes make nine rows. In the pipe route the file is written by
        // the next program's own shell, so it shows what that program was given, not what the
        // session would write.
        for (const auto& [kind, program] : programs) {
            for (const QString route : {"> out", ">> out", "| /bin/sh -c 'cat > out'"})
                QTest::addRow("%s %s", kind.constData(), qPrintable(route)) << program << route;
        }
    }

    void output_reaches_files_and_programs_as_its_bytes()
    {
        QFETCH(QString, program);
        QFETCH(QString, route);
        // The text mixes CR LF, a lone LF and characters of several bytes, so a converted line end
        // or a decoding step on the way would change the file.
        TempTree tree({{"stray.bin", stray_bytes()},
                       {"notes.txt", QByteArray("caf\xC3\xA9 au lait\r\n\tand \xF0\x9F\x98\x80\n").repeated(5000)}});
        // gzip stores the file's name and time in its header. Both runs read the same file, so
        // their output can be compared byte for byte.
        const QByteArray written = output_of(tree.root(), program);
        // Without this check a program that failed to run would make the comparison pass on
        // nothing.
        QVERIFY(!written.isEmpty());
        // What ">>" appends to stays; what ">" replaces goes.
        const bool appends = route.startsWith(">>");
        const QByteArray before = appends ? QByteArray("kept\n") : QByteArray();
        // The file exists before every row, so ">" must be seen to drop old content and ">>" to
        // keep it.
        tree.write_file("out", appends ? before : QByteArray("replaced\n"));

        TerminalSession session(nullptr, tree.root());
        Watchdog watchdog(session);
        QCOMPARE(run_lines(session, {program + ' ' + route}), QString());
        const QByteArray file = tree.read_file("out");
        // Sizes come first, so lost or added bytes are reported as two numbers; the contents are
        // too long to be useful in a message.
        QCOMPARE(file.size(), (before + written).size());
        QVERIFY(file == before + written);
        QVERIFY(!watchdog.fired);
    }

    // The screen shows each stray byte of a program's output as U+FFFD, and
    // a command that reads them from a pipe sees them so: both as the same
    // bytes read from a file show.
    void stray_bytes_read_as_from_a_file_data()
    {
        // Plain "cat" is the session's own command, "/bin/cat" the outside program, so the rows
        // differ in where the bytes get decoded.
        QTest::addColumn<QString>("line");
        QTest::newRow("on the screen") << "/bin/cat f";
        QTest::newRow("piped into a command") << "/bin/cat f | cat";
        QTest::newRow("piped through a command into a program") << "/bin/cat f | cat | /bin/cat";
    }

    void stray_bytes_read_as_from_a_file()
    {
        QFETCH(QString, line);
        // Lines of printable text with stray bytes in it, far more than one
        // read of a pipe; the last without a line end, which the screen
        // would show as an empty line after the program's output only.
        const QByteArray lines =
            QByteArray("caf\xE9 \xED\xA0\x80 \xC0\xAF \xF0\x9F\x98 \xE2\x82z \xF0\x9F\x98\x80 \xFF\xFE ok\n").repeated(400);
        // Five times 400 lines of 31 bytes come to 62,000 bytes, before the unfinished last line.
        TempTree tree({{"f", lines.repeated(5) + "last \xE9"}});
        TerminalSession session(nullptr, tree.root());
        Watchdog watchdog(session);
        const QString from_the_file = run_lines(session, {"cat f"});
        // Makes sure that the text being compared against really shows stray bytes as replacement
        // characters. Otherwise two equally wrong results would pass.
        QVERIFY(from_the_file.contains(QChar::ReplacementCharacter));
        QCOMPARE(run_lines(session, {line}), from_the_file);
        QVERIFY(!watchdog.fired);
    }

    // However many reads bring a program's output, it is one text: nothing
    // is added where a read ends, and a character cut between two reads
    // stays whole. The pauses only provoke several reads; the expected bytes
    // do not depend on where the reads end.
    void output_is_one_text_whatever_the_reads_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("output");
        // Builds what seq prints, 1,288,895 bytes: 200,000 line feeds and 1,088,895 digits.
        QByteArray numbers;
        for (int i = 1; i <= 200000; ++i)
            numbers += QByteArray::number(i) + '\n';
        QTest::newRow("200,000 lines") << QByteArray("seq 1 200000") << numbers;
        QTest::newRow("lines apart") << QByteArray("echo a; sleep 0.2; echo b") << QByteArray("a\nb\n");
        QTest::newRow("line cut by a pause") << QByteArray("printf a; sleep 0.2; printf b") << QByteArray("ab");
        // Octal 303 and 251 are the two bytes of one character (C3 A9). Decoding each read on its
        // own would give two replacement characters in its place.
        QTest::newRow("character cut by a pause") << QByteArray("printf '\\303'; sleep 0.2; printf '\\251\\n'")
                                                  << QByteArray("\xc3\xa9\n");
        QTest::newRow("UTF-8 text far longer than a read") << QByteArray("/bin/cat u.txt") << long_utf8_text();
        // This row and the next differ only in the last line feed, which must be neither added nor
        // dropped on any of the three routes checked.
        QTest::newRow("final line feed") << QByteArray("printf 'a\\nb\\n'") << QByteArray("a\nb\n");
        QTest::newRow("no final line feed") << QByteArray("printf 'a\\nb'") << QByteArray("a\nb");
    }

    void output_is_one_text_whatever_the_reads()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, output);
        TempTree tree(QList<TempTree::Entry>{{"u.txt", long_utf8_text()}});
        make_script(tree, "prog", script + '\n');
        TerminalSession session(nullptr, tree.root());
        Watchdog watchdog(session);

        // The same script is run three times, once each to the screen, to a file and to a pipe,
        // since each route handles the reads in its own way.
        QCOMPARE(run_lines(session, {"./prog"}), QString::fromUtf8(output));

        // A redirection writes the output as the program ended it.
        run_lines(session, {"./prog > out.txt"});
        QCOMPARE(tree.read_file("out.txt"), output);

        // The next stage gets the bytes unchanged.
        const QString counts = QStringLiteral("%1 %2 ").arg(output.count('\n'), 4).arg(output.size(), 4);
        QCOMPARE(run_lines(session, {"./prog | wc -lc"}), counts);
        QVERIFY(!watchdog.fired);
    }

    // Standard error is a stream of its own, each read shown in red.
    void error_output_is_one_stream_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("text");
        QTest::newRow("character cut by a pause")
            << QByteArray("printf '\\303' >&2; sleep 0.2; printf '\\251\\n' >&2") << QStringLiteral("\u00e9\n");
        QTest::newRow("line cut by a pause") << QByteArray("printf a >&2; sleep 0.2; printf b >&2")
                                             << QStringLiteral("ab");
        // The two streams arrive through separate pipes, which keep no order between them. The
        // pauses make sure that "b" is read after "a" and before "c".
        QTest::newRow("between standard output")
            << QByteArray("printf a; sleep 0.2; printf b >&2; sleep 0.2; printf c") << QStringLiteral("abc");
    }

    void error_output_is_one_stream()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, text);
        TempTree tree;
        make_script(tree, "prog", script + '\n');
        TerminalSession session(nullptr, tree.root());
        Watchdog watchdog(session);
        QCOMPARE(run_lines(session, {"./prog"}), text);

        run_lines(session, {"./prog > err.txt"});
        QString file = QString::fromUtf8(tree.read_file("err.txt"));
        // Checks that colour codes were written at all, since the next step strips them and would
        // hide their absence.
        QVERIFY2(file.contains(QStringLiteral("\x1b[31m")), qPrintable(file));
        // Output that came in several reads carries several pairs of codes, and remove takes out
        // every occurrence. What is left must be the bare text with nothing inserted between
        // reads.
        file.remove(QStringLiteral("\x1b[31m")).remove(QStringLiteral("\x1b[0m"));
        // The colour reset goes before a read's final line feed, so the file
        // holds the screen's lines, the last one ended as the program ended
        // it.
        QCOMPARE(file, text);
        QVERIFY(!watchdog.fired);
    }

    void word_lists_reach_the_program_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("output");
        // Plain words must arrive exactly as given, with no quote, variable or semicolon taken as
        // syntax. printf repeats its format for each of the five arguments, so the empty last word
        // still shows as a final "|".
        QTest::newRow("plain words stay words")
            << QStringList{"/usr/bin/printf", "%s|", "first commit", "it's", "$HOME", "a;b", ""} << false
            << "first commit|it's|$HOME|a;b||";
        // Typed words are read as command text: the quotes go, "a b" stays one argument, and the
        // unset variable leaves no argument at all, hence two fields and not three.
        QTest::newRow("typed tokens as typed") << QStringList{"/usr/bin/printf", "'%s|'", "\"a b\"", "c", "$NOPE"}
                                               << true << "a b|c|";
        QTest::newRow("plain first word looked up") << QStringList{"printf", "%s", "x y"} << false << "x y";
    }

    void word_lists_reach_the_program()
    {
        QFETCH(QStringList, words);
        QFETCH(bool, typed);
        QFETCH(QString, output);
        TerminalSession session(nullptr);
        session.clear_output();
        session.run_system_command(words, typed ? WordList::Typed : WordList::Plain);
        QCOMPARE(screen_text(session), output);
    }

    void given_input_is_all_the_program_reads()
    {
        TerminalSession session(nullptr);
        add_test_commands(session);
        Watchdog watchdog(session);
        session.clear_output();
        // cat reads until its input ends, so it finishes only because the input is closed after
        // the given text. If it were left open, the watchdog would have to end the run.
        session.run_system_command({"/bin/cat"}, WordList::Plain, QStringLiteral("a\nb"));
        QCOMPARE(screen_text(session), QStringLiteral("a\nb"));
        // A later pipe stage whose stage before printed nothing sees the end
        // of its input at once.
        QCOMPARE(run_lines(session, {"/bin/true | /bin/cat; say | /bin/cat; say x y | /bin/cat"}), "x y");
        QVERIFY(!watchdog.fired);
    }

    void program_look_up_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("found");
        // An empty second column means that nothing may be found.
        QTest::newRow("on the path") << "tool" << "bin/tool";
        QTest::newRow("second folder") << "other" << "more bin/other";
        QTest::newRow("not executable") << "data" << "";
        QTest::newRow("folder") << "sub" << "";
        QTest::newRow("with a folder part") << "bin/tool" << "";
        QTest::newRow("only in the current folder") << "here" << "";
        QTest::newRow("missing") << "nothing" << "";
    }

    void program_look_up()
    {
        QFETCH(QString, word);
        QFETCH(QString, found);
        // bin/data is written without the execute bit and bin/sub is a folder. Both lie on the
        // path under the name looked for, and both must be passed over.
        TempTree tree({{"bin/sub/", {}}, {"more bin/", {}}, {"bin/data", "x"}});
        make_script(tree, "bin/tool", "");
        make_script(tree, "more bin/other", "");
        make_script(tree, "here", "");
        // Needed for the row "here": the script has to lie in the real current folder, or not
        // finding it would prove nothing.
        QDir::setCurrent(tree.root());
        // Holds empty entries and a relative one between the real folders. A Unix shell reads an
        // empty entry as the current folder; this look-up must not, and must still go on to the
        // folders after it.
        const QString path = ":relative:" + tree.path("bin") + "::" + tree.path("more bin");
        const std::optional<QString> result =
            platform::service<platform::ProgramLookup>().find_program(word, path);
        QCOMPARE(result.value_or(QString()), found.isEmpty() ? QString() : tree.path(found));
    }

    void found_program_runs_even_from_a_folder_with_blanks()
    {
        TempTree tree(QList<TempTree::Entry>{{"my tools/", {}}});
        // The script prints the path it was started by and its first argument. A path split at its
        // blank would run something else or nothing.
        make_script(tree, "my tools/whoru", "echo \"$0 $1\"\n");
        TerminalSession session(nullptr, tree.root());
        session.env().insert("PATH", tree.path("my tools") + ":" + session.env().value("PATH"));
        QCOMPARE(run_lines(session, {"whoru 'x'"}), tree.path("my tools/whoru") + " x\n");
    }

    void ssh_gets_a_terminal_and_no_echo_of_typed_lines_data()
    {
        // All three rows expect the same arguments, "-tt host": the option is added when absent,
        // not doubled when present, and added for the upper-case name too.
        QTest::addColumn<QString>("line");
        QTest::newRow("ssh") << "ssh host";
        QTest::newRow("already forced") << "ssh -tt host";
        QTest::newRow("upper case") << "SSH host";
    }

    void ssh_gets_a_terminal_and_no_echo_of_typed_lines()
    {
        QFETCH(QString, line);
        TempTree tree;
        const QByteArray fake = "echo \"args: $*\"\nread answer\necho \"got $answer\"\n";
        make_script(tree, "bin/ssh", fake);
        // File names are case-sensitive here, so the upper-case row needs a script of its own.
        make_script(tree, "bin/SSH", fake);
        TerminalSession session(nullptr, tree.root());
        // Put in front of the old path, so the fake is found before any real ssh, while the
        // system's other programs can still be found.
        session.env().insert("PATH", tree.path("bin") + ":" + session.env().value("PATH"));
        Watchdog watchdog(session);
        QString seen_cmd;
        when_running(session, [&] {
            // Has to be read while the program runs, as it is reset when the program ends.
            seen_cmd = session.current_process_cmd.value_or(QString());
            session.input_line->setText(QStringLiteral("secret"));
            QTest::keyClick(session.input_line, Qt::Key_Return);
        });
        // "secret" appears once, in the script's answer. For other programs the session shows a
        // typed line as well.
        QCOMPARE(run_lines(session, {line}), QStringLiteral("args: -tt host\ngot secret\n"));
        QCOMPARE(seen_cmd, line.left(3).toLower());
        QVERIFY(!watchdog.fired);
    }

    void typed_lines_go_to_the_running_program()
    {
        TerminalSession session(nullptr);
        Watchdog watchdog(session);
        // With a program running, a submitted line goes to its standard input and is not run as a
        // command.
        when_running(session, [&] { session.submit_line(QStringLiteral("hello")); });
        session.command_history.clear();
        // The first "hello" is the session's echo of the typed line, shown without a line end; the
        // second, with its line feed, is what head printed.
        QCOMPARE(run_lines(session, {"/usr/bin/head -n 1"}), QStringLiteral("hellohello\n"));
        QVERIFY(session.command_history.isEmpty());
        QVERIFY(!watchdog.fired);
    }

    // A typed line holding a name that is not UTF-8 (as Tab completion puts
    // it on the line) reaches the program with the name's own bytes.
    void typed_name_reaches_the_program_as_its_bytes()
    {
        TempTree tree;
        TerminalSession session(nullptr, tree.root());
        Watchdog watchdog(session);
        // The byte E9 alone is not valid UTF-8. decode puts it into a QString in a form that the
        // session can turn back into the same byte when writing to the program.
        when_running(session, [&] { session.submit_line(fsops::decode("caf\xE9")); });
        run_lines(session, {"/usr/bin/head -n 1 > out"});
        // The echo of the line is captured, a line before the program's
        // output.
        QCOMPARE(tree.read_file("out"), QByteArray("caf\xE9\ncaf\xE9\n"));
        QVERIFY(!watchdog.fired);
    }

    void ctrl_c_ends_the_program_and_all_it_started_within_a_second()
    {
        const QString marker = unique_sleep();
        TerminalSession session(nullptr);
        add_test_commands(session);
        // Shorter than the 37-second sleep, so a Ctrl+C that failed shows as a fired watchdog and
        // not as a sleep that ran out.
        Watchdog watchdog(session, 20000);
        QElapsedTimer since_ctrl_c;
        // The delay of 300 ms lets the shell start both sleeps before the key is pressed.
        when_running(session, [&] {
            session.input_line->setText(QStringLiteral("typed"));
            since_ctrl_c.start();
            QTest::keyClick(session.input_line, Qt::Key_C, Qt::ControlModifier);
        }, 300);
        // One sleep runs in the background and one in the foreground, so ending the shell alone
        // would leave processes behind. Ctrl+C ends only the current command: "say next" still
        // runs.
        const QString screen = run_lines(session, {"sh -c 'sleep " + marker + " & sleep " + marker + "'; say next"});
        QVERIFY(since_ctrl_c.isValid());
        QVERIFY2(since_ctrl_c.elapsed() < 1000, qPrintable(QString::number(since_ctrl_c.elapsed())));
        QCOMPARE(screen, QStringLiteral("^C\nnext"));
        // Ctrl+C during a run goes to the program and leaves a half-typed line as it was.
        QCOMPARE(session.input_line->text(), QStringLiteral("typed"));
        // Polled, since a killed process can stay in /proc for a moment after the session's wait
        // is over.
        QVERIFY(QTest::qWaitFor([&] { return processes_with("sleep " + marker) == 0; }, 1000));
        QVERIFY(!watchdog.fired);
    }

    void closing_the_session_while_a_program_runs()
    {
        const QString marker = unique_sleep();
        TempTree tree;
        QWidget window;
        // Created on the heap because closing makes the session delete itself; a session on the
        // stack would be destroyed twice. The QPointer turns null on deletion and so shows when
        // that happens.
        auto* session = new TerminalSession(nullptr, tree.root(), &window);
        QPointer<TerminalSession> alive(session);
        add_test_commands(*session);
        QElapsedTimer since_close;
        when_running(*session, [&] {
            since_close.start();
            session->close_session();
            // Closing again, or asking while it winds down, is harmless.
            session->close_session();
        }, 200);
        session->execute_command_line("sleep " + marker + "; say after > after.txt", false);
        QVERIFY(since_close.isValid());
        QVERIFY2(since_close.elapsed() < 1000, qPrintable(QString::number(since_close.elapsed())));
        // The close comes from inside this very call, so the session must outlive it and be
        // deleted only once control is back in the event loop, which the waits below run.
        QVERIFY(alive);
        // The rest of the line must not run after a close, unlike after Ctrl+C.
        QVERIFY(!tree.exists("after.txt"));
        QVERIFY(QTest::qWaitFor([&] { return alive.isNull(); }, 1000));
        QVERIFY(QTest::qWaitFor([&] { return processes_with("sleep " + marker) == 0; }, 1000));
    }

    void closing_the_session_from_a_script_line()
    {
        const QString marker = unique_sleep();
        TempTree tree;
        tree.write_file("s.sh", ("sleep " + marker + "\nsay after > after.txt\n").toUtf8());
        auto* session = new TerminalSession(nullptr, tree.root());
        QPointer<TerminalSession> alive(session);
        add_test_commands(*session);
        when_running(*session, [&] { session->close_session(); }, 100);
        // Here the program is started by a script that itself runs as a pipe stage, so the close
        // has to stop every level: the sleep, the script's next line and the pipe.
        session->execute_command_line(QStringLiteral("source s.sh | show"), false);
        QVERIFY(!tree.exists("after.txt"));
        QVERIFY(QTest::qWaitFor([&] { return alive.isNull(); }, 1000));
        QVERIFY(QTest::qWaitFor([&] { return processes_with("sleep " + marker) == 0; }, 1000));
    }

    void idle_session_closes_at_once()
    {
        auto* session = new TerminalSession(nullptr);
        QPointer<TerminalSession> alive(session);
        // With no program to wind down, the deletion still needs the event loop, so it is awaited
        // and not checked right away.
        session->close_session();
        QVERIFY(QTest::qWaitFor([&] { return alive.isNull(); }, 1000));
    }

    void vanished_folder_is_reset_to_home()
    {
        TempTree tree(QList<TempTree::Entry>{{"gone/", {}}});
        TerminalSession session(nullptr, tree.path("gone"));
        QSignalSpy changed(&session, &TerminalSession::cwd_changed);
        // Removed after the session was built, so the session notices only when it is about to
        // start the program.
        QVERIFY(QDir(tree.path("gone")).removeRecursively());
        const QString screen = run_lines(session, {"/bin/pwd"});
        // The program's output follows the warning directly, with no line end between them.
        QCOMPARE(screen, "Warning: Current directory '" + tree.path("gone") + "' no longer exists. Resetting to home."
                             + QDir::homePath() + "\n");
        QCOMPARE(session.cwd(), QDir::homePath());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(session.prompt_label->text(), QStringLiteral("~ $:"));
    }

    void nul_character_runs_nothing_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("typed line") << true;
        QTest::newRow("plain words") << false;
    }

    void nul_character_runs_nothing()
    {
        QFETCH(bool, typed);
        TempTree tree;
        TerminalSession session(nullptr, tree.root());
        session.clear_output();
        // Cut at the NUL, this would make the file "keep".
        session.run_system_command({"/usr/bin/touch", QStringLiteral("keep") + QChar(0) + "-me"},
                                   typed ? WordList::Typed : WordList::Plain);
        // The command is refused as a whole before a process starts, so neither the shortened file
        // nor a running process may be left.
        QCOMPARE(screen_text(session), QStringLiteral("Error starting process: the command holds a NUL character, "
                                                      "which no program can be given"));
        QVERIFY(!tree.exists("keep"));
        QVERIFY(!session.running_process());
        QVERIFY(!session.current_process_cmd);
    }

    // Nor is a program given a variable cut at its NUL.
    void nul_character_in_the_environment_runs_nothing()
    {
        TempTree tree;
        TerminalSession session(nullptr, tree.root());
        // The command itself holds no NUL this time, so the refusal can come only from this
        // variable.
        session.env().insert(QStringLiteral("CUT"), QStringLiteral("before") + QChar(0) + "after");
        session.clear_output();
        session.run_system_command({"/usr/bin/touch", "keep"}, WordList::Plain);
        QCOMPARE(screen_text(session), QStringLiteral("Error starting process: the environment holds a NUL character, "
                                                      "which no program can be given"));
        QVERIFY(!tree.exists("keep"));
        QVERIFY(!session.running_process());
        QVERIFY(!session.current_process_cmd);
    }

    void command_processor_that_cannot_start()
    {
        MissingShell missing;
        // The override refers to the processor declared above it, which must outlive it; the
        // reverse order of destruction sees to that. It has to be in place before the line is run.
        platform::ScopedOverride<platform::CommandProcessor> use(missing);
        TerminalSession session(nullptr);
        const QString screen = run_lines(session, {"anything"});
        // Only the start of the message is fixed; the reason that follows is left open.
        QVERIFY2(screen.startsWith(QLatin1String("Error starting process: ")), qPrintable(screen));
        QVERIFY(!session.running_process());
        QVERIFY(!session.current_process_cmd);
    }

    void keys_act_on_the_running_program_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("screen");
        QTest::newRow("ctrl+d ends its input") << int(Qt::Key_D) << "";
        QTest::newRow("ctrl+z only shows") << int(Qt::Key_Z) << "^Z\n";
    }

    void keys_act_on_the_running_program()
    {
        QFETCH(int, key);
        QFETCH(QString, screen);
        TerminalSession session(nullptr);
        Watchdog watchdog(session, 30000);
        when_running(session, [&] {
            QTest::keyClick(session.input_line, Qt::Key(key), Qt::ControlModifier);
            // Ctrl+Z neither stops nor ends the program, so cat would read on until the watchdog
            // fired. Ending its input 100 ms later lets the run finish.
            if (key == Qt::Key_Z)
                QTimer::singleShot(100, &session, [&] { session.handle_ctrl_d(); });
        });
        QCOMPARE(run_lines(session, {"/bin/cat"}), screen);
        QVERIFY(!watchdog.fired);
    }

    void keys_without_a_program()
    {
        TerminalSession session(nullptr);
        QSignalSpy close(&session, &TerminalSession::close_requested);
        session.clear_output();
        session.input_line->setText(QStringLiteral("ls -l"));
        // Without a program Ctrl+C drops the typed line, shows "^C" and a new prompt, and keeps
        // the line out of the history.
        QTest::keyClick(session.input_line, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(session.input_line->text(), QString());
        QCOMPARE(screen_text(session), "^C\n" + session.get_prompt_text());
        QVERIFY(session.command_history.isEmpty() || session.command_history.constLast() != "ls -l");

        session.clear_output();
        session.input_line->setText(QStringLiteral("abc"));
        QTest::keyClick(session.input_line, Qt::Key_Backspace);
        // A QLineEdit would by itself undo the Backspace here and bring back "abc"; the session
        // must not let Ctrl+Z through to it.
        QTest::keyClick(session.input_line, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(session.input_line->text(), QStringLiteral("ab"));
        // Ctrl+D asks to close only when the line is really empty. Two blanks are enough to
        // prevent it, and nothing is shown.
        session.input_line->setText(QStringLiteral("  "));
        QTest::keyClick(session.input_line, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(close.count(), 0);
        QCOMPARE(session.input_line->text(), QStringLiteral("  "));
        QCOMPARE(screen_text(session), QString());
        session.input_line->clear();
        QTest::keyClick(session.input_line, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(close.count(), 1);
        QCOMPARE(screen_text(session), QStringLiteral("exit\n"));
    }

    void history_keys_walk_the_entries()
    {
        // The history is kept in a file, and entries from earlier sessions would shift the
        // positions checked below.
        QFile::remove(TerminalSession::history_file_path());
        TerminalSession session(nullptr);
        add_test_commands(session);
        for (const char* line : {"say 0", "say 1", "say 2"})
            session.submit_line(QString::fromLatin1(line));
        QStringList seen;
        const QList<Qt::Key> keys = {Qt::Key_Up, Qt::Key_Up,   Qt::Key_Up,   Qt::Key_Up,
                                     Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down};
        for (Qt::Key key : keys) {
            QTest::keyClick(session.input_line, key);
            seen.append(session.input_line->text());
        }
        // The position starts at 3, one past the last entry. Four times Up goes 2, 1, 0 and stays
        // at 0; four times Down goes 1, 2, 3 and stays there, where the line is empty.
        QCOMPARE(seen, (QStringList{"say 2", "say 1", "say 0", "say 0", "say 1", "say 2", "", ""}));

        // A blank Enter keeps the position; a run line resets it.
        QTest::keyClick(session.input_line, Qt::Key_Up);
        // The second Up takes the position from 2 to 1, which the blank line leaves alone. Running
        // "say 1" adds a fourth entry, although an equal one exists further back, and moves the
        // position past it to 4.
        QTest::keyClick(session.input_line, Qt::Key_Up);
        session.submit_line(QStringLiteral(" "));
        QCOMPARE(session.history_index, 1);
        session.submit_line(QStringLiteral("say 1"));
        QCOMPARE(session.history_index, 4);

        TerminalSession empty(nullptr);
        // With no entries at all, Up must leave the typed text alone and not clear it.
        empty.command_history.clear();
        empty.input_line->setText(QStringLiteral("kept"));
        QTest::keyClick(empty.input_line, Qt::Key_Up);
        QCOMPARE(empty.input_line->text(), QStringLiteral("kept"));
    }
};

DIRSCOPE_TEST_MAIN(TestOutsidePrograms)
#include "tst_outside_programs.moc"
