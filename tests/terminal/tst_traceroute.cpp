/*
 * Runs the traceroute command against shell scripts that take the place of the system's route
 * tracers. The scripts are put first in PATH; environment variables tell them what to write and
 * where to note the words they were started with. Before each test function or data row, init()
 * removes that note and resets the variables, so a row sees only its own run. The tests then
 * compare the session's output and, where it matters, the noted words, where an empty list means
 * that the tool was not started.
 */
#include "platform/operating_system.h"
#include "platform/service.h"
#include "recording_session.h"
#include "temp_tree.h"
#include "terminal/commands/traceroute.h"
#include "test_env.h"

#include <QFile>

namespace {

// The route tracers stand-ins: they note their words in $TOOL_ARGS and
// write $TOOL_OUT and $TOOL_ERR (printf escapes) to their two channels.
const QByteArray FAKE_TOOL = "#!/bin/sh\n"
                             "printf '%s\\n' \"$0\" \"$@\" > \"$TOOL_ARGS\"\n"
                             "printf \"$TOOL_OUT\"\n"
                             "printf \"$TOOL_ERR\" >&2\n"
                             "[ -n \"$TOOL_SLEEP\" ] && sleep \"$TOOL_SLEEP\"\n"
                             "exit 3\n";

// Reports whatever name a row gives it, so the choice between traceroute and tracert can be tested
// on a single host system.
class NamedSystem : public platform::OperatingSystem {
public:
    explicit NamedSystem(QString name)
        : m_name(std::move(name))
    {
    }
    QString name() const override { return m_name; }

private:
    QString m_name;
};

} // namespace

class TestTraceroute : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void hop_numbers_data();
    void hop_numbers();
    void runs_the_tool_data();
    void runs_the_tool();
    void tool_output_data();
    void tool_output();
    void missing_tool();
    void hanging_tool_is_ended();

private:
    // The words the tool was started with, its own path first; empty when it
    // did not run.
    QStringList tool_words() const;

    TempTree m_tree;
    QByteArray m_saved_path;
};

void TestTraceroute::initTestCase()
{
    // Both names get the same script. It notes $0 as its first word, which tells the tests which
    // of the two was started. The execute permission is needed for it to run at all.
    for (const char* name : {"bin/traceroute", "bin/tracert"}) {
        m_tree.write_file(name, FAKE_TOOL);
        QFile::setPermissions(m_tree.path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_saved_path = qgetenv("PATH");
    // The tree's folder goes in front so that the scripts win over installed tools. The old
    // entries stay because the script itself needs to find sleep there.
    qputenv("PATH", m_tree.path("bin").toUtf8() + ":" + m_saved_path);
    qputenv("TOOL_ARGS", m_tree.path("args").toUtf8());
}

void TestTraceroute::cleanupTestCase()
{
    qputenv("PATH", m_saved_path);
}

void TestTraceroute::init()
{
    // Without this, a row in which the tool must not run would read the words left behind by the
    // row before it.
    QFile::remove(m_tree.path("args"));
    // The backslash and the n reach the script as two characters; its printf turns them into a
    // line end.
    qputenv("TOOL_OUT", "route\\n");
    qunsetenv("TOOL_ERR");
    qunsetenv("TOOL_SLEEP");
}

QStringList TestTraceroute::tool_words() const
{
    QFile file(m_tree.path("args"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList words = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The script ends every word with a line end, so splitting leaves one empty text after the
    // last word. Only that one is dropped; an empty argument would still show up as a word.
    words.removeLast();
    return words;
}

void TestTraceroute::hop_numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number");
    QTest::newRow("plain") << "5" << "5";
    QTest::newRow("sign and zeros") << "+07" << "7";
    QTest::newRow("negative") << "-5" << "-5";
    QTest::newRow("minus zero") << "-0" << "0";
    QTest::newRow("blanks around") << " \t12\n" << "12";
    QTest::newRow("underscores between digits") << "1_000" << "1000";
    // Thirty digits do not fit a 64-bit integer, so the number has to come through without being
    // narrowed to one.
    QTest::newRow("beyond 64 bits") << "123456789012345678901234567890" << "123456789012345678901234567890";
    // The two bytes are U+0663, the Arabic-Indic digit three, which is normalised to the ASCII
    // digit.
    QTest::newRow("other digits") << QString::fromUtf8("\xd9\xa3") << "3";
    QTest::newRow("empty") << "" << "<none>";
    QTest::newRow("letters") << "abc" << "<none>";
    QTest::newRow("leading underscore") << "_1" << "<none>";
    QTest::newRow("double underscore") << "1__0" << "<none>";
    QTest::newRow("trailing underscore") << "1_" << "<none>";
    QTest::newRow("sign alone") << "-" << "<none>";
    QTest::newRow("inner blank") << "1 0" << "<none>";
}

void TestTraceroute::hop_numbers()
{
    QFETCH(QString, text);
    QFETCH(QString, number);
    QCOMPARE(traceroute_command::normalized_whole_number(text).value_or(QStringLiteral("<none>")), number);
}

void TestTraceroute::runs_the_tool_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QStringList>("tool");

    const QString help = "Usage: traceroute [OPTION]... host\nPrint the route packets trace to network host\n\nOptions:\n"
                         "  -m, --max-hops=NUM   set max hops (default 30)\n"
                         "  --version            output version information and exit\n"
                         "  --help               display this help and exit";
    // --version wins over --help even when it comes later. The next row shows --help winning over
    // a bad hop count that precedes it.
    QTest::newRow("version") << "Linux" << QStringList{"host", "--help", "--version"} << "traceroute (Quillbarrow Terminal) 0.1.0"
                             << QStringList{};
    QTest::newRow("help") << "Linux" << QStringList{"-m", "x", "--help"} << help << QStringList{};
    QTest::newRow("no host") << "Linux" << QStringList{"-n", "-w"} << "traceroute: missing host operand" << QStringList{};
    QTest::newRow("empty host") << "Linux" << QStringList{""} << "traceroute: missing host operand" << QStringList{};
    QTest::newRow("-m at the end") << "Linux" << QStringList{"host", "-m"} << "traceroute: option requires an argument"
                                   << QStringList{};
    // The separate form names only the value in its message, while the --max-hops= form in the
    // next row quotes the whole option.
    QTest::newRow("-m not a number") << "Linux" << QStringList{"-m", "abc", "host"} << "traceroute: invalid max hops: 'abc'"
                                     << QStringList{};
    QTest::newRow("--max-hops= not a number")
        << "Linux" << QStringList{"--max-hops=abc", "host"} << "traceroute: invalid max hops in '--max-hops=abc'" << QStringList{};
    QTest::newRow("--max-hops= empty") << "Linux" << QStringList{"host", "--max-hops="}
                                       << "traceroute: invalid max hops in '--max-hops='" << QStringList{};
    QTest::newRow("option error before missing host") << "Linux" << QStringList{"-m", "x"}
                                                      << "traceroute: invalid max hops: 'x'" << QStringList{};

    QTest::newRow("default hops") << "Linux" << QStringList{"example.org"} << "route"
                                  << QStringList{"traceroute", "-m", "30", "example.org"};
    QTest::newRow("negative hops passed on") << "Linux" << QStringList{"-m", "-5", "host"} << "route"
                                             << QStringList{"traceroute", "-m", "-5", "host"};
    // "-m5" neither sets the hop count, which stays at 30, nor counts as the host.
    QTest::newRow("joined -m5 ignored") << "Linux" << QStringList{"-m5", "host"} << "route"
                                        << QStringList{"traceroute", "-m", "30", "host"};
    // The later option replaces the 5, and "+07" is normalised before it is passed on, so the tool
    // receives "7".
    QTest::newRow("last hop option wins") << "Linux" << QStringList{"-m", "5", "--max-hops=+07", "host"} << "route"
                                          << QStringList{"traceroute", "-m", "7", "host"};
    QTest::newRow("last host wins, - is a host") << "Linux" << QStringList{"a", "-"} << "route"
                                                 << QStringList{"traceroute", "-m", "30", "-"};
    QTest::newRow("Windows uses tracert") << "Windows" << QStringList{"--max-hops", "9", "host"} << "route"
                                          << QStringList{"tracert", "-h", "9", "host"};
    QTest::newRow("other systems use traceroute") << "Darwin" << QStringList{"host"} << "route"
                                                  << QStringList{"traceroute", "-m", "30", "host"};
}

void TestTraceroute::runs_the_tool()
{
    QFETCH(QString, system);
    QFETCH(QStringList, words);
    QFETCH(QString, screen);
    QFETCH(QStringList, tool);

    // Declared before the override that refers to it, so it is destroyed after the override has
    // ended.
    NamedSystem named(system);
    platform::ScopedOverride<platform::OperatingSystem> override_system(named);
    RecordingSession session(m_tree.root());
    TracerouteCommand traceroute;
    traceroute.execute(session, words);

    QCOMPARE(session.screen(), screen);
    // Even the help text of several lines has to arrive as a single printed piece.
    QCOMPARE(session.captured().size(), 1);
    QStringList ran = tool_words();
    // The first word is the script's full path; cutting up to the last slash leaves the bare tool
    // name. The guard is needed because the list is empty when no tool ran.
    if (!ran.isEmpty())
        ran[0] = ran[0].mid(ran[0].lastIndexOf(QLatin1Char('/')) + 1);
    QCOMPARE(ran, tool);
}

// The script ends with status 3 each time, so these rows also show that a failing status adds
// nothing to what is printed.
void TestTraceroute::tool_output_data()
{
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QStringList>("printed");
    // The carriage return before the line end goes, as do the blank, tab and line ends at the
    // close, while the two leading line ends and the indentation stay.
    QTest::newRow("trailing white space removed, leading kept")
        << QByteArray("\\n\\n 1  a\\r\\n 2  b \\t\\n\\n") << QByteArray() << QStringList{"\n\n 1  a\n 2  b"};
    QTest::newRow("standard error alone, no colour") << QByteArray() << QByteArray("unknown host\\n")
                                                     << QStringList{"unknown host"};
    QTest::newRow("output, then error") << QByteArray("hop\\n") << QByteArray("warn\\n") << QStringList{"hop", "warn"};
    // Output consisting only of white space is trimmed to an empty text but still printed once;
    // the next row, where nothing was written, prints nothing.
    QTest::newRow("blank output is still printed") << QByteArray(" \\n") << QByteArray() << QStringList{""};
    QTest::newRow("nothing written") << QByteArray() << QByteArray() << QStringList{};
}

void TestTraceroute::tool_output()
{
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(QStringList, printed);

    qputenv("TOOL_OUT", out);
    qputenv("TOOL_ERR", err);
    RecordingSession session(m_tree.root());
    TracerouteCommand traceroute;
    traceroute.execute(session, {"host"});
    QCOMPARE(session.captured(), printed);
}

void TestTraceroute::missing_tool()
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", m_tree.path("nothing-here").toUtf8());
    RecordingSession session(m_tree.root());
    TracerouteCommand traceroute;
    traceroute.execute(session, {"host"});
    // PATH is put back before the comparison, because a failing QCOMPARE returns from the function
    // at once and would leave the later tests without their tools.
    qputenv("PATH", path);

    QCOMPARE(session.captured(), QStringList{"traceroute: error: No such file or directory: 'traceroute'"});
}

void TestTraceroute::hanging_tool_is_ended()
{
    qputenv("TOOL_SLEEP", "30");
    RecordingSession session(m_tree.root());
    // The limit is in milliseconds: 200 appears in the message as 0.2 seconds.
    TracerouteCommand traceroute(200);
    QElapsedTimer clock;
    clock.start();
    traceroute.execute(session, {"host"});

    // The script has already written "route" when it starts to sleep, but only the error is
    // expected, so output of an ended tool is not shown.
    QCOMPARE(session.captured(), QStringList{"traceroute: error: traceroute did not end within 0.2 seconds"});
    // Ten seconds leaves ample room on a slow machine, yet is well short of the script's 30 second
    // sleep, so passing means the command did not wait for it.
    QVERIFY(clock.elapsed() < 10000);
}

DIRSCOPE_TEST_MAIN(TestTraceroute)
#include "tst_traceroute.moc"
