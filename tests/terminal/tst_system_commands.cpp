/*
 * Runs the terminal's process, memory, time and identity commands and compares what they print,
 * and which outside tools they ask for, with fixed expectations. In most tests a `_data` method
 * fills a table and the method of the same name runs once per row, fetching the columns by name.
 * Such a test sets up its fakes and a recording session first, then runs the command taken from
 * the shared registry, and last reads back what the session and the fakes recorded. No fake is
 * handed to a command, so each must exist before the run and outlive it. Where a test creates no
 * fake, the command meets the machine's own tools, environment or clock.
 */
#include "command_fixture.h"
#include "fake_system.h"
#include "fake_terminal_prompter.h"
#include "scoped_env.h"
#include "terminal/builtin_commands.h"
#include "terminal/command_registry.h"
#include "terminal/commands/date.h"
#include "terminal/commands/free.h"
#include "terminal/commands/uptime.h"
#include "test_env.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

using command_fixture::run;
using Kind = platform::ToolError::Kind;

// ps, kill, free, uptime, whoami, sudo and date run directly against fake
// tools and facts, plus a few checks against the real machine.
class TestSystemCommands : public QObject {
    Q_OBJECT

    CommandRegistry m_registry;
    // Working folder of nearly every session. It is removed with its contents when the test object
    // goes, which also clears away the program that kill_real_processes() copies into it.
    QTemporaryDir m_dir;

    // The name must be one that initTestCase() has registered, because the lookup result is
    // dereferenced directly.
    Command& command(const QString& name) { return *m_registry.get_command(name); }

private Q_SLOTS:
    // Qt Test calls this slot before the first test function, and every command() lookup depends
    // on it.
    void initTestCase() { register_builtin_commands(m_registry); }

    // The help text is compared whole, so a changed option, blank or line break in a command's
    // help has to be repeated here.
    void version_and_help_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("help");
        // Shared by the rows for ps, whoami and sudo, which list no options but these two. The
        // other rows spell out their own lines because the gap before the text differs: htop and
        // uptime, for instance, have one blank less here.
        const QString version = "  --version     output version information and exit\n";
        const QString help = "  --help        display this help and exit";
        // `+` binds tighter than `<<`, so the joined pieces arrive as a single help column.
        QTest::newRow("ps") << "ps" << "Report a snapshot of the current processes"
                            << "Usage: ps [OPTION]...\nReport a snapshot of the current processes\n\nOptions:\n"
                                   + version + help;
        QTest::newRow("kill") << "kill" << "Terminate processes by PID or name"
                              << "Usage: kill [OPTION]... PID|NAME...\nTerminate processes by PID or name\n\nOptions:\n"
                                 "  -f, -9, --force       forcefully terminate the process\n"
                                 "  --version             output version information and exit\n"
                                 "  --help                display this help and exit";
        // htop, df and du occur only in this table; the tests below do not run them again.
        QTest::newRow("htop") << "htop" << "Interactive process viewer"
                              << "Usage: htop\nInteractive process viewer\n\nOptions:\n"
                                 "  --version    output version information and exit\n"
                                 "  --help       display this help and exit";
        QTest::newRow("free") << "free" << "Display amount of free and used memory in the system"
                              << "Usage: free [OPTION]...\nDisplay amount of free and used memory in the system\n\n"
                                 "Options:\n  -h, --human    show output in human-readable format\n"
                                 "  --version      output version information and exit\n"
                                 "  --help         display this help and exit";
        QTest::newRow("uptime") << "uptime" << "Tell how long the system has been running"
                                << "Usage: uptime\nTell how long the system has been running\n\nOptions:\n"
                                   "  --version    output version information and exit\n"
                                   "  --help       display this help and exit";
        QTest::newRow("whoami") << "whoami" << "Print effective userid"
                                << "Usage: whoami [OPTION]...\nPrint effective userid\n\nOptions:\n" + version + help;
        QTest::newRow("sudo") << "sudo" << "Execute a command as another user"
                              << "Usage: sudo [OPTION]... COMMAND\nExecute a command as another user\n\nOptions:\n"
                                     + version + help;
        QTest::newRow("df") << "df" << "Report file system disk space usage"
                            << "Usage: df [OPTION]... [FILE]...\nReport file system disk space usage\n\nOptions:\n"
                               "  -h, --human-readable  print sizes in powers of 1024 (e.g., 1023M)\n"
                               "  --version             output version information and exit\n"
                               "  --help                display this help and exit";
        QTest::newRow("du") << "du" << "Estimate file space usage"
                            << "Usage: du [OPTION]... [FILE]...\nEstimate file space usage\n\nOptions:\n"
                               "  -a, --all             write counts for all files, not just directories\n"
                               "  -h, --human-readable  print sizes in human readable format (e.g., 1K 234M 2G)\n"
                               "  -s, --summarize       display only a total for each argument\n"
                               "  --version             output version information and exit\n"
                               "  --help                display this help and exit";
        QTest::newRow("date")
            << "date"
            << "Print or set the system date and time"
            << "Usage: date [OPTION]... [+FORMAT]\nPrint or set the system date and time\n\nOptions:\n"
               "  -u, --utc, --universal  print or set Coordinated Universal Time (UTC)\n"
               "  --version               output version information and exit\n"
               "  --help                  display this help and exit";
    }

    // Version before help, wherever the words stand; nothing else happens.
    void version_and_help()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, help);
        // The fakes and the prompter are there to catch side effects: the checks at the end read
        // their records and expect them to be empty.
        FakeSystemTools tools;
        FakeSystemFacts facts;
        FakeTerminalPrompter prompter;
        RecordingSession session(m_dir.path());
        // The registered description carries a version suffix that the description line inside the
        // help text does not have.
        QCOMPARE(command(name).description, description + " (v0.1.0)");
        int calls = 0;
        // `--help` stands before `--version` here and the version line is still expected, so
        // precedence decides and not position. The operand `ls` in front does not stop either word
        // from being found.
        QCOMPARE(run(command(name), session, {"ls", "--help", "-u", "--version"}, &calls),
                 name + " (Quillbarrow Terminal) 0.1.0");
        // The same 1 is expected after the second run, so run() has to store a fresh count each
        // time and not add to the old one.
        QCOMPARE(calls, 1);
        // `-h` is an option in its own right for free, df and du, yet `--help` further along still
        // wins.
        QCOMPARE(run(command(name), session, {"-h", "--help", "-s"}, &calls), help);
        QCOMPARE(calls, 1);
        QVERIFY(tools.calls.isEmpty());
        QVERIFY(session.system_calls().isEmpty());
        QVERIFY(prompter.dialog_titles.isEmpty());
    }

    // `out` and `err` are what the fake tool writes. `printed` holds one entry per separate print,
    // so it also fixes how the output is divided.
    void ps_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QStringList>("printed");
        // White space is cut at the end only: the closing newlines, blank and tab go, while the
        // two blanks before PID stay.
        QTest::newRow("words are not passed on")
            << "Linux" << QStringList{"aux", "-e"} << "  PID CMD\n    1 init\n\n \t"
            << "" << QStringList{"  PID CMD\n    1 init"};
        QTest::newRow("tasklist on Windows") << "Windows" << QStringList{} << "\nImage Name\n" << ""
                                             << QStringList{"\nImage Name"};
        QTest::newRow("output, then errors") << "Darwin" << QStringList{} << "out\n" << "warning\n"
                                             << QStringList{"out", "warning"};
        QTest::newRow("only errors") << "Linux" << QStringList{} << "" << "bad\n" << QStringList{"bad"};
        // Together with the next row this shows that emptiness is judged before trimming: " \n\n"
        // is not empty, so an empty text is printed, whereas a tool that wrote nothing causes no
        // print at all.
        QTest::newRow("white space only is printed empty") << "Linux" << QStringList{} << " \n\n" << ""
                                                           << QStringList{""};
        QTest::newRow("nothing written") << "Linux" << QStringList{} << "" << "" << QStringList{};
    }

    void ps()
    {
        QFETCH(QString, os);
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QStringList, printed);
        FakeSystemFacts facts;
        facts.os = os;
        FakeSystemTools tools;
        const QString line = os == "Windows" ? "tasklist" : "ps -ef";
        // The exit code is 1 in every row, so these rows also show that ps prints the tool's
        // output whatever its exit status.
        tools.answer(line, out, err, 1);
        RecordingSession session(m_dir.path());
        run(command("ps"), session, args);
        QCOMPARE(session.captured(), printed);
        // Exactly one call with exactly these words; a typed `aux` or `-e` that reached the tool
        // would show up here.
        QCOMPARE(tools.calls, QList<QStringList>{line.split(' ')});
    }

    void ps_failures_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("printed");
        QTest::newRow("ps missing") << "Linux" << int(Kind::NotFound)
                                    << "ps: required system utility ('ps') not found.";
        // The lower-case name still selects tasklist, so ps ignores case in the system name.
        // uptime_branches() expects the opposite of uptime.
        QTest::newRow("tasklist missing") << "windows" << int(Kind::NotFound)
                                          << "ps: required system utility ('tasklist') not found.";
        // Only a missing tool gets the sentence that names the utility; for this other kind the
        // error's own text is passed through.
        QTest::newRow("other failure") << "Linux" << int(Kind::Failed) << "ps: error: cannot run";
    }

    void ps_failures()
    {
        QFETCH(QString, os);
        QFETCH(int, kind);
        QFETCH(QString, printed);
        FakeSystemFacts facts;
        facts.os = os;
        FakeSystemTools tools;
        tools.fail(os == "windows" ? "tasklist" : "ps -ef", Kind(kind), "cannot run");
        RecordingSession session(m_dir.path());
        run(command("ps"), session, {});
        QCOMPARE(session.captured(), QStringList{printed});
    }

    // `tool_lines` serves twice: kill() registers an answer for each line, then expects exactly
    // these lines to have been run, in this order.
    void kill_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("tool_lines");
        QTest::addColumn<QStringList>("printed");
        QTest::newRow("no operand") << "Linux" << QStringList{} << QStringList{}
                                    << QStringList{"kill: missing operand"};
        // `-15` counts as an option although digits follow the dash, so no target remains and no
        // tool is started.
        QTest::newRow("only options") << "Linux" << QStringList{"-9", "--force", "-15"} << QStringList{}
                                      << QStringList{"kill: missing operand"};
        // A word of digits goes to kill as a process number, any other word to pkill. The `--`
        // ends pkill's options, so a name beginning with a dash is still read as a name.
        QTest::newRow("pid and name") << "Linux" << QStringList{"123", "firefox"}
                                      << QStringList{"kill 123", "pkill -x -- firefox"}
                                      << QStringList{"out of kill 123", "out of pkill -x -- firefox"};
        // The words have to be scanned for force before the first target is handled, since `-f`
        // comes last here and still affects both. `0123` is passed on as typed and not turned into
        // 123.
        QTest::newRow("force anywhere applies to all")
            << "Linux" << QStringList{"0123", "gedit", "-f"} << QStringList{"kill -9 0123", "pkill -9 -x -- gedit"}
            << QStringList{"out of kill -9 0123", "out of pkill -9 -x -- gedit"};
        // pkill reads a pattern matched anywhere in a name: only the exact
        // name typed may be ended, never every name that contains it.
        QTest::newRow("a name is matched whole and literally")
            << "Linux" << QStringList{"-", "a.b*"} << QStringList{"pkill -x -- -", "pkill -x -- a\\.b\\*"}
            << QStringList{"out of pkill -x -- -", "out of pkill -x -- a\\.b\\*"};
        // The word after -s or -n names a signal, never a process.
        QTest::newRow("signal words are not targets")
            << "Linux" << QStringList{"-s", "9", "1234", "-n", "1", "--signal", "TERM"} << QStringList{"kill 1234"}
            << QStringList{"out of kill 1234"};
        // A numeric signal is dropped, not forwarded: `-15` with 77 runs plain `kill 77`. Only the
        // force options change the tool line.
        QTest::newRow("other options dropped") << "Linux" << QStringList{"-15", "--now", "77"} << QStringList{"kill 77"}
                                               << QStringList{"out of kill 77"};
        // `.exe` is added to a name that lacks it, and the test for it ignores case: `notepad`
        // becomes `notepad.exe`, `Notepad.EXE` stays as typed. Digits select /PID instead of /IM.
        QTest::newRow("windows image names")
            << "Windows" << QStringList{"notepad", "Notepad.EXE", "4242"}
            << QStringList{"taskkill /IM notepad.exe", "taskkill /IM Notepad.EXE", "taskkill /PID 4242"}
            << QStringList{"out of taskkill /IM notepad.exe", "out of taskkill /IM Notepad.EXE",
                           "out of taskkill /PID 4242"};
        QTest::newRow("windows force") << "WINDOWS" << QStringList{"--force", "x.exe", "5"}
                                       << QStringList{"taskkill /F /IM x.exe", "taskkill /F /PID 5"}
                                       << QStringList{"out of taskkill /F /IM x.exe", "out of taskkill /F /PID 5"};
    }

    void kill()
    {
        QFETCH(QString, os);
        QFETCH(QStringList, args);
        QFETCH(QStringList, tool_lines);
        QFETCH(QStringList, printed);
        FakeSystemFacts facts;
        facts.os = os;
        FakeSystemTools tools;
        // Each answer repeats its own line, so the printed text shows which call it came from. The
        // exit code of 1 must not suppress it.
        for (const QString& line : tool_lines)
            tools.answer(line, "out of " + line + "\n", QString(), 1);
        RecordingSession session(m_dir.path());
        run(command("kill"), session, args);
        QCOMPARE(session.captured(), printed);
        QStringList ran;
        for (const QStringList& call : tools.calls)
            ran.append(call.join(' '));
        // Comparing the whole list checks the order too, and that each target caused one call and
        // no more.
        QCOMPARE(ran, tool_lines);
    }

    // One target's failure is reported and the next target still runs.
    void kill_goes_on_after_a_failure()
    {
        FakeSystemFacts facts;
        FakeSystemTools tools;
        // The three targets end in three ways: the first tool cannot be started, the second runs
        // and complains on its error output, and the third has no answer registered, which the
        // fake reports as not installed.
        tools.fail("kill 1", Kind::Failed, "cannot start kill");
        tools.answer("kill 2", "", "kill: (2) - No such process\n", 1);
        RecordingSession session(m_dir.path());
        run(command("kill"), session, {"1", "2", "3"});
        // A failure to run the tool is wrapped in "error processing" with the target's name, while
        // the tool's own error text is printed unchanged but for its last newline.
        QCOMPARE(session.captured(), QStringList({"kill: error processing '1': cannot start kill",
                                                  "kill: (2) - No such process",
                                                  "kill: error processing '3': kill: not installed"}));
    }

    // The real tools end processes this test started, by number and by name.
    void kill_real_processes()
    {
        // No fake tools are created in this test, so real signals are sent. The limit of 60
        // seconds keeps a sleep that was not ended from lingering.
        RecordingSession session(m_dir.path());
        QProcess by_pid;
        by_pid.start("sleep", {"60"});
        QVERIFY(by_pid.waitForStarted());
        run(command("kill"), session, {QString::number(by_pid.processId())});
        QVERIFY(by_pid.waitForFinished(10000));
        // QProcess reports death by a signal as CrashExit; a sleep that ran to its normal end
        // would give NormalExit.
        QCOMPARE(by_pid.exitStatus(), QProcess::CrashExit);
        QCOMPARE(session.screen(), QString());

        // A copy of sleep under a name of its own, so nothing else matches.
        const QString name = QStringLiteral("dsk%1").arg(::getpid());
        // Linux keeps only 15 characters of a process name, and `pkill -x` compares with that.
        // "dsk" and a process number of up to seven digits make at most 10, so the name stays
        // whole.
        const QString program = m_dir.filePath(name);
        QVERIFY(QFile::copy(QStandardPaths::findExecutable("sleep"), program));
        // Read and execute for the owner are enough to start the copy.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        QProcess by_name;
        by_name.start(program, {"60"});
        QVERIFY(by_name.waitForStarted());
        run(command("kill"), session, {"-9", name});
        QVERIFY(by_name.waitForFinished(10000));
        QCOMPARE(by_name.exitStatus(), QProcess::CrashExit);

        // Process 0 stands for the signalling tool's own process group: the
        // tool runs in a group of its own, so the terminal survives it.
        QProcess bystander;
        // The bystander is started from the test itself and so shares its process group. A tool
        // that ran in that same group would signal the bystander together with the test.
        bystander.start("sleep", {"60"});
        QVERIFY(bystander.waitForStarted());
        run(command("kill"), session, {"0"});
        // waitForFinished() returns false when the time runs out, which here means that the
        // process is still alive after 200 ms.
        QVERIFY(!bystander.waitForFinished(200));
        // This is QProcess::kill(), not the command under test. The wait after it lets the process
        // end before its QProcess object is destroyed.
        bystander.kill();
        bystander.waitForFinished();
    }

    void free_format_bytes_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("human");
        QTest::addColumn<QString>("text");
        // The shift is done in 64 bits, as 16 * 2^30 does not fit in a 32-bit int.
        const qint64 gib = qint64(1) << 30;
        QTest::newRow("kibibytes") << 16 * gib << false << "16777216";
        QTest::newRow("kibibytes rounded down") << qint64(2047) << false << "1";
        // -8193 / 1024 is a little below -8. C++ integer division would cut it to -8, so the
        // expected -9 calls for rounding down.
        QTest::newRow("negative toward minus infinity") << qint64(-8193) << false << "-9";
        QTest::newRow("zero") << qint64(0) << true << "0.0B";
        QTest::newRow("below 1024") << qint64(1023) << true << "1023.0B";
        QTest::newRow("1024") << qint64(1024) << true << "1.0Ki";
        QTest::newRow("1536") << qint64(1536) << true << "1.5Ki";
        // 1280 / 1024 is 1.25, which binary floating point holds exactly. It is a true tie between
        // 1.2 and 1.3, and the even last digit wins.
        QTest::newRow("exact half rounds to even") << qint64(1280) << true << "1.2Ki";
        QTest::newRow("16 GiB") << 16 * gib << true << "16.0Gi";
        // A negative size counts as below 1024 whatever its magnitude, so it is never divided and
        // keeps the unit B.
        QTest::newRow("negative stays in bytes") << qint64(-8192) << true << "-8192.0B";
        // 2^30 shifted by 20 is 2^50, one Pi. A thousand of them, about 1.13 * 10^18, still fit in
        // a qint64 and stay below the 1024 at which a further unit would be needed.
        QTest::newRow("past Ti") << (gib << 20) * 1000 << true << "1000.0Pi";
    }

    void free_format_bytes()
    {
        QFETCH(qint64, size);
        QFETCH(bool, human);
        QFETCH(QString, text);
        QCOMPARE(FreeCommand::format_bytes(size, human), text);
    }

    // Each entry of `answers` is cut at "|" into four fields, so all three bars must be present
    // and no tool text may contain one.
    void free_tables_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("answers"); // "line|stdout|stderr|exit"
        QTest::addColumn<QStringList>("printed");
        // The figures are right-aligned under these words: the total ends at column 21, and used
        // and free take 11 columns each after it.
        const QString header = "                total       used       free";
        const QString wmic = "wmic OS get FreePhysicalMemory,TotalVisibleMemorySize /Value";
        // wmic's figures are already in kibibytes, and used is total minus free: 16777216 -
        // 8388608 = 8388608. Blank lines, blanks around a line and unknown keys do no harm, and
        // `-m` does not change the unit.
        QTest::newRow("windows kibibytes")
            << "Windows" << QStringList{"-m"}
            << QStringList{wmic + "|\n\nFreePhysicalMemory=8388608\n  TotalVisibleMemorySize=16777216  \nOther=x\n||0"}
            << QStringList{header, "Mem:         16777216    8388608    8388608"};
        // The second total replaces the 1 before it. 16777216 KiB is 16.0Gi, 4194304 KiB free is
        // 4.0Gi, and the difference is 12.0Gi.
        QTest::newRow("windows human, later key wins")
            << "Windows" << QStringList{"--human"}
            << QStringList{wmic + "|TotalVisibleMemorySize=1\nTotalVisibleMemorySize=16777216\n"
                                  "FreePhysicalMemory=4194304||0"}
            << QStringList{header, "Mem:           16.0Gi     12.0Gi      4.0Gi"};
        // Joined short options are not taken apart, so `-hm` leaves plain numbers. A key that wmic
        // did not report counts as 0.
        QTest::newRow("windows missing keys, -hm is not human")
            << "Windows" << QStringList{"-hm"} << QStringList{wmic + "|Caption=x||0"}
            << QStringList{header, "Mem:                0          0          0"};
        QTest::newRow("windows tool failure") << "Windows" << QStringList{} << QStringList{wmic + "||denied\n|5"}
                                              << QStringList{"free: error retrieving memory info: denied\n"};
        QTest::newRow("windows bad value") << "Windows" << QStringList{}
                                           << QStringList{wmic + "|FreePhysicalMemory=lots||0"}
                                           << QStringList{"free: error: invalid number: 'lots'"};
        const QString vm_stat = "Mach Virtual Memory Statistics: (page size of 16384 bytes)\n"
                                "Pages free:                               100.\nPages active:      2.\n";
        // 100 free pages of 16384 bytes are 1638400 bytes, or 1.5625 Mi, shown as 1.6Mi. Taking
        // that from 16 GiB changes too little to show, so used still reads 16.0Gi. The full stop
        // after each vm_stat figure has to be removed before conversion.
        QTest::newRow("macos") << "Darwin" << QStringList{"-h"}
                               << QStringList{"vm_stat|" + vm_stat + "||0",
                                              "sysctl hw.memsize|hw.memsize: 17179869184\n||0"}
                               << QStringList{header, "Mem:           16.0Gi     16.0Gi      1.6Mi"};
        // Without a page size in the text, 4096 bytes is used: 2 pages make 8192 bytes, or 8 KiB.
        // The total is 0 because sysctl has no answer, so used comes out as 0 - 8 = -8.
        QTest::newRow("macos without page size or sysctl")
            << "darwin" << QStringList{} << QStringList{"vm_stat|Pages free: 2.\n||0"}
            << QStringList{header, "Mem:                0         -8          8"};
        // sysctl does write a total of 4096 bytes, which would print as 4, but its exit code of 1
        // makes the command disregard it. A failing vm_stat, in the next row, ends the command
        // with an error instead.
        QTest::newRow("macos failing sysctl")
            << "Darwin" << QStringList{}
            << QStringList{"vm_stat|Pages free: 0.\n||0", "sysctl hw.memsize|hw.memsize: 4096||1"}
            << QStringList{header, "Mem:                0          0          0"};
        QTest::newRow("macos vm_stat failure") << "Darwin" << QStringList{} << QStringList{"vm_stat||no mach\n|1"}
                                               << QStringList{"free: error: no mach\n"};
        // This line is not the free page count, yet its value is converted too, so one unreadable
        // figure fails the whole command.
        QTest::newRow("macos bad value") << "Darwin" << QStringList{}
                                         << QStringList{"vm_stat|Pages wired down: many\n||0"}
                                         << QStringList{"free: error: invalid number: 'many'"};
        // Only words beginning with a dash reach the tool: `foo` is dropped, a lone `-` is kept.
        // Output is trimmed at its end, errors follow as a second print, and the exit code of 1 is
        // not reported.
        QTest::newRow("linux passes option words")
            << "Linux" << QStringList{"-h", "foo", "--total", "-"}
            << QStringList{"free -h --total -|              total\nMem:   1Gi   \n\n|warn\n|1"}
            << QStringList{"              total\nMem:   1Gi", "warn"};
        // With no answers registered, the fake treats the tool as missing.
        QTest::newRow("linux tool missing")
            << "Linux" << QStringList{} << QStringList{} << QStringList{"free: command not found"};
    }

    void free_tables()
    {
        QFETCH(QString, os);
        QFETCH(QStringList, args);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, printed);
        FakeSystemFacts facts;
        facts.os = os;
        FakeSystemTools tools;
        for (const QString& answer : answers) {
            const QStringList parts = answer.split('|');
            tools.answer(parts.at(0), parts.at(1), parts.at(2), parts.at(3).toInt());
        }
        RecordingSession session(m_dir.path());
        run(command("free"), session, args);
        QCOMPARE(session.captured(), printed);
    }

    void uptime_line_data()
    {
        QTest::addColumn<quint64>("ms");
        QTest::addColumn<QString>("line");
        // 90061000 ms is 86400 + 3600 + 60 + 1 seconds: one day, one hour, one minute and a second
        // that is dropped.
        QTest::newRow("a day, an hour, a minute") << quint64(90061000) << " 14:05:09 up 1 days, 01:01";
        QTest::newRow("under a minute") << quint64(59999) << " 14:05:09 up 0 days, 00:00";
        QTest::newRow("one minute") << quint64(60000) << " 14:05:09 up 0 days, 00:01";
        QTest::newRow("exactly a day") << quint64(86400000) << " 14:05:09 up 1 days, 00:00";
        // 2^32 + 1 ms is 49 days with 61367297 ms left over, which is 17 hours and 2 full minutes.
        // A 32-bit count would have wrapped to 1 ms and shown 0 days.
        QTest::newRow("past 2^32 ms") << (quint64(1) << 32) + 1 << " 14:05:09 up 49 days, 17:02";
        // 3599999 ms is one short of an hour, so the minutes stay at 59 and are not rounded up.
        QTest::newRow("123 days") << quint64(123) * 86400000 + 3599999 << " 14:05:09 up 123 days, 00:59";
    }

    void uptime_line()
    {
        QFETCH(quint64, ms);
        QFETCH(QString, line);
        // The time of day is an argument, which lets the rows state the whole line without reading
        // the clock.
        QCOMPARE(UptimeCommand::uptime_line(ms, QTime(14, 5, 9)), line);
    }

    void uptime_branches()
    {
        FakeSystemFacts facts;
        RecordingSession session(m_dir.path());

        // Elsewhere the system's own program runs in the session, with no word passed on.
        facts.os = "Linux";
        // The session records the request instead of running the program, so nothing is printed.
        QCOMPARE(run(command("uptime"), session, {"-p", "-s"}), QString());
        QCOMPARE(session.system_calls().size(), 1);
        QCOMPARE(session.system_calls().first().words, QStringList{"uptime"});
        QCOMPARE(session.system_calls().first().kind, WordList::Plain);
        QVERIFY(!session.system_calls().first().input_data);

        // "windows" in lower case is not the Windows branch.
        facts.os = "windows";
        // A value is set so that taking the Windows branch by mistake would print a line and fail
        // the next check.
        facts.milliseconds = 90061000;
        QCOMPARE(run(command("uptime"), session, {}), QString());
        QCOMPARE(session.system_calls().size(), 2);

        facts.os = "Windows";
        const QString line = run(command("uptime"), session, {"-p"});
        // The clock time is the real one and only its shape can be checked; the part after "up"
        // follows from the 90061000 ms set above.
        QVERIFY2(QRegularExpression("^ \\d\\d:\\d\\d:\\d\\d up 1 days, 01:01$").match(line).hasMatch(),
                 qPrintable(line));
        facts.milliseconds.reset();
        QCOMPARE(run(command("uptime"), session, {}), "uptime: fake failure");
        // The count is still 2, so neither Windows run, not even the failing one, fell back on the
        // system's program.
        QCOMPARE(session.system_calls().size(), 2);
    }

    // The real /proc figure agrees with the kernel's clock since boot.
    void uptime_real_milliseconds()
    {
        timespec boot {};
        // CLOCK_BOOTTIME goes on counting while the machine is suspended, as /proc/uptime does;
        // CLOCK_MONOTONIC would fall behind after a sleep.
        QCOMPARE(::clock_gettime(CLOCK_BOOTTIME, &boot), 0);
        const quint64 ms = platform::SystemFacts::native().milliseconds_since_boot();
        const quint64 expected = quint64(boot.tv_sec) * 1000 + quint64(boot.tv_nsec / 1000000);
        // Both values are unsigned, so the tolerance of two seconds is added on either side; a
        // plain difference would wrap whenever the smaller value came first.
        QVERIFY2(ms + 2000 > expected && ms < expected + 2000, qPrintable(QString::number(ms)));
    }

    void whoami_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("printed");
        QTest::newRow("alone") << QStringList{} << "alice";
        QTest::newRow("extra operand, first word only") << QStringList{"foo", "bar"} << "whoami: extra operand 'foo'";
        // Only the first word is examined. If it begins with a dash, `foo` behind it goes
        // unnoticed, and the next row shows that a lone dash is enough. An empty first word does
        // not begin with one and is therefore an operand.
        QTest::newRow("an option first hides the rest") << QStringList{"-x", "foo"} << "alice";
        QTest::newRow("a lone dash") << QStringList{"-"} << "alice";
        QTest::newRow("an empty first word") << QStringList{""} << "whoami: extra operand ''";
    }

    void whoami()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, printed);
        FakeSystemFacts facts;
        facts.login = "alice";
        RecordingSession session(m_dir.path());
        QCOMPARE(run(command("whoami"), session, args), printed);
        // Clearing the login makes the fake's lookup fail, which the command has to turn into a
        // printed line.
        facts.login.reset();
        if (args.isEmpty())
            QCOMPARE(run(command("whoami"), session, args), "whoami: error: fake failure");
    }

    // The rows settle the order of the sources: LOGNAME, then USER, with USERNAME after both and
    // the account database last. An empty variable is passed over like an absent one.
    void whoami_real_lookup_data()
    {
        QTest::addColumn<QByteArray>("logname");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("username");
        QTest::addColumn<QString>("name"); // "<account>": the account database's name
        QTest::newRow("LOGNAME first") << QByteArray("bob") << QByteArray("carol") << QByteArray("dave") << "bob";
        QTest::newRow("an empty LOGNAME is passed over")
            << QByteArray("") << QByteArray("carol") << QByteArray() << "carol";
        QTest::newRow("USERNAME last") << QByteArray() << QByteArray() << QByteArray("dave") << "dave";
        QTest::newRow("the account database") << QByteArray() << QByteArray("") << QByteArray() << "<account>";
    }

    void whoami_real_lookup()
    {
        QFETCH(QByteArray, logname);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, username);
        QFETCH(QString, name);
        // All four variables are controlled, including LNAME, which no row varies; otherwise a
        // value inherited from the machine could decide the name.
        ScopedEnv a("LOGNAME", logname), b("USER", user), c("LNAME", QByteArray()), d("USERNAME", username);
        if (name == "<account>") {
            // The expected entry is looked up by the real user id. getpwuid() returns storage that
            // a later call may overwrite, so the name is copied before the command does a lookup
            // of its own.
            const passwd* entry = ::getpwuid(::getuid());
            QVERIFY(entry);
            name = QString::fromLocal8Bit(entry->pw_name);
        }
        RecordingSession session(m_dir.path());
        // The session's own environment plays no part.
        session.env().insert("LOGNAME", "session-user");
        QCOMPARE(run(command("whoami"), session, {}), name);
    }

    void sudo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("alone") << QStringList{};
        QTest::newRow("a command") << QStringList{"ls"};
        QTest::newRow("a dangerous command") << QStringList{"rm", "-rf", "folder"};
    }

    void sudo()
    {
        QFETCH(QStringList, args);
        FakeSystemTools tools;
        // In the row with `rm -rf folder`, the relative name points at this folder because the
        // session starts in the tree's root. If the words were run, keep.txt would be gone.
        TempTree tree({{"folder/", {}}, {"folder/keep.txt", "x"}});
        RecordingSession session(tree.root());
        int calls = 0;
        QCOMPARE(run(command("sudo"), session, args, &calls),
                 "sudo: not supported on Windows. Please run the application as Administrator.");
        QCOMPARE(calls, 1);
        QVERIFY(tree.exists("folder/keep.txt"));
        QVERIFY(tools.calls.isEmpty());
        // A command could also hand its words to the session instead of a tool, so both of the
        // session's records have to be empty as well.
        QVERIFY(session.system_calls().isEmpty() && session.command_lines().isEmpty());
    }

    void date_format_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::newRow("date with leading zeros") << "%Y-%m-%d" << "2026-01-05";
        QTest::newRow("default layout part, English names") << "%a %b %d %H:%M:%S" << "Mon Jan 05 04:03:07";
        // `%f` is not a strftime directive: the microseconds passed beside the time fill it,
        // padded to six digits, so 42 becomes 000042.
        QTest::newRow("microseconds") << "%S.%f" << "07.000042";
        // `%%` has to be taken as a pair before `%f` is looked for. Replacing `%f` first would
        // turn "%%f" into "%000042".
        QTest::newRow("a literal percent") << "%%f %%" << "%f %";
        QTest::newRow("plain text") << "week" << "week";
    }

    void date_format()
    {
        QFETCH(QString, format);
        QFETCH(QString, text);
        std::tm when {};
        // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 mean January 2026. Nothing
        // derives the weekday here, so tm_wday is set by hand to 1, Monday, to agree with the 5th.
        when.tm_year = 126;
        when.tm_mon = 0;
        when.tm_mday = 5;
        when.tm_hour = 4;
        when.tm_min = 3;
        when.tm_sec = 7;
        when.tm_wday = 1;
        QCOMPARE(DateCommand::format_time(when, 42, format), text);
    }

    void date_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("pattern"); // "<local>" and "<utc>": the expected hour
        // `%1` takes the zone name. Rows in local time put "(ABC|DEF)" there, which date() narrows
        // to the one name valid at that moment.
        const QString layout = "^[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d %1 \\d{4}$";
        QTest::newRow("default layout, local zone") << QStringList{} << layout.arg("(ABC|DEF)");
        // A `+` with nothing after it is an empty format, for which the default layout is used.
        QTest::newRow("a + alone") << QStringList{"+"} << layout.arg("(ABC|DEF)");
        // `-ul` is not split into letters, so the `u` inside it does not select universal time.
        QTest::newRow("unknown options change nothing") << QStringList{"-d", "-R", "-ul"} << layout.arg("(ABC|DEF)");
        QTest::newRow("-u") << QStringList{"-u"} << layout.arg("UTC");
        QTest::newRow("format") << QStringList{"+%Y-%m-%d"} << "^\\d{4}-\\d\\d-\\d\\d$";
        // The second format would print a year of four digits, which the anchored two-digit hour
        // cannot match.
        QTest::newRow("only the first + word") << QStringList{"+%H", "+%Y"} << "^<local>$";
        QTest::newRow("--utc after the format") << QStringList{"+%H", "--utc"} << "^<utc>$";
        QTest::newRow("--universal with zone directive") << QStringList{"--universal", "+%H %Z"} << "^<utc> UTC$";
    }

    // A zone of its own (two hours east, with summer time) keeps local and
    // universal time apart whatever the machine's zone is.
    void date()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, pattern);
        // In this notation the sign is reversed: -2 means two hours ahead of UTC. The rules after
        // the comma run DEF from the last Sunday in March to the last Sunday in October, so local
        // and universal hours differ by two or three.
        ScopedEnv zone("TZ", "ABC-2DEF,M3.5.0,M10.5.0/3");
        ::tzset();
        RecordingSession session(m_dir.path());
        int calls = 0;
        QString line;
        QDateTime before;
        // If the hour changes between the two clock readings, the command may have printed either
        // hour, so the run is repeated until both readings agree.
        do {
            before = QDateTime::currentDateTime();
            line = run(command("date"), session, args, &calls);
        } while (before.time().hour() != QDateTime::currentDateTime().time().hour());
        const time_t now = before.toSecsSinceEpoch();
        std::tm local {};
        ::localtime_r(&now, &local);
        // The C library decides whether summer time applies, so the same row holds all year.
        // Patterns without a placeholder pass through these replacements unchanged.
        pattern.replace("(ABC|DEF)", local.tm_isdst > 0 ? "DEF" : "ABC");
        pattern.replace("<local>", QString::asprintf("%02d", local.tm_hour));
        pattern.replace("<utc>", QString::asprintf("%02d", before.toUTC().time().hour()));
        QCOMPARE(calls, 1);
        QVERIFY2(QRegularExpression(pattern).match(line).hasMatch(), qPrintable(line + " vs " + pattern));
    }

    // The real tools of this machine, through the real platform services.
    void real_system_smoke()
    {
        RecordingSession session(m_dir.path());
        const QString ps = run(command("ps"), session, {});
        // The output can vary in everything but its heading and this process, which is certain to
        // be running when ps takes its list.
        QVERIFY2(ps.startsWith("UID") && ps.contains(QString::number(QCoreApplication::applicationPid())),
                 qPrintable(ps));
        const QStringList free = run(command("free"), session, {"-h"}).split('\n');
        QVERIFY2(free.size() >= 2 && free.at(0).contains("total") && free.at(1).startsWith("Mem:"),
                 qPrintable(free.join('\n')));
        // Which name comes back depends on who runs the test, so only an empty result counts as a
        // failure.
        QCOMPARE(run(command("whoami"), session, {}).isEmpty(), false);
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included below for Qt Test to find the slots.
DIRSCOPE_TEST_MAIN(TestSystemCommands)
#include "tst_system_commands.moc"
