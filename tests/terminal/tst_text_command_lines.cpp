/*
 * Runs text command lines against throwaway folders of small files and compares the screen text,
 * the redirected bytes and the piped text with what is expected. Qt Test pairs each slot with the
 * slot of the same name plus _data and runs it once per row, fetching columns by name. A fresh
 * TempTree is built for each run, so a row that writes or appends to a file can't affect the next.
 * Most tests get their output through termrun_output or run_termrun, while the comparison of
 * redirection and pipe drives a TerminalSession directly through run_lines.
 */
#include "common/line_end.h"
#include "session_helpers.h"
#include "temp_tree.h"
#include "termrun_client.h"
#include "terminal/ansi_renderer.h"
#include "terminal/session/terminal_session.h"
#include "test_env.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

// Text as the screen shows it: tabs widened, colours gone, the native line
// end read as a line feed.
QString as_shown(const QString& file_text)
{
    // Matches a colour sequence such as ESC[1;31m or ESC[0m: digits and semicolons closed by m.
    // Other escape sequences stay in the text and would show up as a difference.
    static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*m"));
    // The copy is needed because replace changes the string it is called on. Splitting keeps empty
    // parts, so a final line feed comes back unchanged from the join.
    QStringList lines = QString(file_text).replace(QString::fromLatin1(TEXT_LINE_END), QStringLiteral("\n")).split('\n');
    // Tabs are widened line by line, while the colour codes are still in the text, and only then
    // are the codes dropped.
    for (QString& line : lines)
        line = ansi::expand_tabs(line).remove(colour);
    return lines.join('\n');
}

} // namespace

// The text commands as typed into a real session: screen layout, pipes,
// redirection and quoting, each line run with echo off.
class TestTextCommandLines : public QObject {
    Q_OBJECT

    const QList<TempTree::Entry> m_files{
        {"a.txt", "one\ntwo\n"},
        {"b.txt", "one\nthree"},
        {"blank.txt", "l1\n\nl3\n"},
        {"notes.txt", "x\nerror one\nok\nerror two\n"},
        {"dup.txt", "a\na\nb\n"},
        {"unsorted.txt", "c\r\nb\r\na\r\n"},
    };

private Q_SLOTS:
    // Each entry of the lines column is one typed line, and the screen column is the whole output
    // those lines leave, colours and carriage returns absent.
    void screen_shows_one_line_per_output_line_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("screen");
        QTest::newRow("cat") << QStringList{"cat a.txt"} << "one\ntwo\n";
        QTest::newRow("empty lines kept") << QStringList{"cat -n blank.txt"} << "     1  l1\n     2  \n     3  l3\n";
        QTest::newRow("the pipeline of the overview")
            << QStringList{"cat notes.txt | grep -n error"} << "2:error one\n4:error two\n";
        QTest::newRow("names before lines of several files")
            << QStringList{"grep one a.txt notes.txt"} << "a.txt:one\nnotes.txt:error one\n";
        QTest::newRow("quoted pattern with a blank") << QStringList{"grep \"error one\" notes.txt"} << "error one\n";
        // The text a.txt holds two line feeds, but the pipe hands on "one\ntwo" without the last
        // one, so wc counts 1. The blank after the number stays although no file name follows it.
        QTest::newRow("piped text has no final line end") << QStringList{"cat a.txt | wc -l"} << "   1 \n";
        QTest::newRow("head of piped text") << QStringList{"cat notes.txt | head -n 2"} << "x\nerror one\n";
        QTest::newRow("tail reads no piped text") << QStringList{"cat a.txt | tail"} << "tail: missing file operand\n";
        QTest::newRow("diff reads no piped text")
            << QStringList{"cat a.txt | diff a.txt"} << "diff: missing operand after 'a.txt'\n";
        // The grep matches nothing, so cat has neither an operand nor piped text and reports the
        // missing operand instead of printing nothing.
        QTest::newRow("nothing piped") << QStringList{"grep zzz a.txt | cat"} << "cat: missing file operand\n";
        QTest::newRow("sort of piped text") << QStringList{"cat unsorted.txt | sort"} << "a\nb\nc\n";
        QTest::newRow("uniq counts") << QStringList{"cat dup.txt | uniq -c"} << "      2 a\n      1 b\n";
        QTest::newRow("awk fields, quoted program")
            << QStringList{"cat a.txt | awk '{print $1, \"!\"}'"} << "one !\ntwo !\n";
        // The file b.txt has no final line feed, and a.txt comes first with one. The result must
        // have four lines, with no join and no extra empty line between the files.
        QTest::newRow("sed: each file on its own lines")
            << QStringList{"sed s/o/0/g a.txt b.txt"} << "0ne\ntw0\n0ne\nthree\n";
        QTest::newRow("diff")
            << QStringList{"diff a.txt b.txt"} << "--- a.txt\n+++ b.txt\n@@ -1,2 +1,2 @@\n one\n-two\n+three\n";
        // Two commands share the first typed line and a second line follows. As b.txt ends without
        // a line feed, this also checks that "three" is closed before wc prints.
        QTest::newRow("commands after one another")
            << QStringList{"head -n 1 a.txt; tail -n 1 b.txt", "wc -w a.txt"} << "one\nthree\n   2 a.txt\n";
        QTest::newRow("help text keeps its lines")
            << QStringList{"uniq --help"}
            << "Usage: uniq [OPTION]... [INPUT [OUTPUT]]\nReport or omit repeated lines\n\nOptions:\n"
               "  -c, --count           prefix lines by the number of occurrences\n"
               "  -d, --repeated        only print duplicate lines, one for each group\n"
               "  -u, --unique          only print unique lines\n"
               "  -i, --ignore-case     ignore differences in case when comparing\n"
               "  --version             output version information and exit\n"
               "  --help                display this help and exit\n";
        // The typed text is s/o/\1/, the backslash being doubled only for C++. The pattern has no
        // group, so \1 can't be filled, and the error is all that reaches the screen.
        QTest::newRow("an error in piped text escapes sed")
            << QStringList{"cat a.txt | sed s/o/\\1/"} << "Error executing sed: invalid group reference 1\n";
    }
    void screen_shows_one_line_per_output_line()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, screen);
        TempTree tree(m_files);
        QCOMPARE(termrun_output(tree.root(), lines), screen);
    }

    // Run without -n, so the output includes each prompt and typed line. Comparing the whole text
    // shows that the second prompt directly follows "l3", while the empty line inside blank.txt
    // survives.
    void no_empty_line_before_the_next_prompt()
    {
        TempTree tree(m_files);
        const TermrunResult result = run_termrun({"-C", tree.root(), "cat blank.txt", "wc -l a.txt"});
        QVERIFY(result.finished);
        const QString prompt = tree.root() + QStringLiteral(" $: ");
        QCOMPARE(result.output, prompt + "cat blank.txt\nl1\n\nl3\n" + prompt + "wc -l a.txt\n   2 a.txt\n");
    }

    void redirection_writes_exactly_what_was_printed_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("sorted lines") << "sort -r unsorted.txt > out.txt" << QByteArray("c\nb\na\n");
        QTest::newRow("colours stay") << "grep -n one a.txt > out.txt"
                                      << QByteArray("\x1b[32m1\x1b[0m:\x1b[1;31mone\x1b[0m\n");
        QTest::newRow("empty lines stay") << "cat blank.txt > out.txt" << QByteArray("l1\n\nl3\n");
        // Empty bytes mark the row that has no out.txt: the test then reads a.txt, where "one"
        // must have been added after "one\ntwo\n".
        QTest::newRow("appended") << "head -n 1 a.txt >> a.txt" << QByteArray();
    }
    void redirection_writes_exactly_what_was_printed()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, bytes);
        TempTree tree(m_files);
        // A redirected command shows nothing, which termrun_output returns as a single line feed.
        // Any error message or leaked output would make this differ.
        QCOMPARE(termrun_output(tree.root(), {line}), QStringLiteral("\n"));
        if (bytes.isEmpty())
            QCOMPARE(tree.read_file("a.txt"), QByteArray("one\ntwo\none\n"));
        else
            QCOMPARE(tree.read_file("out.txt"), bytes);
    }

    // What a redirection writes and what a pipe passes on hold exactly the
    // lines the screen shows for the same command, empty lines included:
    // first, last, between files and alone. An outside program's output
    // ends the file as the program ended it.
    void redirection_and_pipe_keep_the_lines_of_the_screen_data()
    {
        QTest::addColumn<QString>("command");
        // True when the file must end with the line feed the screen shows, false when the last
        // line stays open in the file.
        QTest::addColumn<bool>("last_line_ended");
        const QList<std::pair<const char*, const char*>> rows = {
            {"cat, empty lines between and last", "cat gaps.txt"},
            {"cat, between files", "cat a.txt b.txt"},
            {"cat, first", "cat first.txt"},
            {"cat, alone", "cat alone.txt"},
            {"cat, nothing", "cat empty.txt"},
            {"cat -n", "cat -n a.txt b.txt"},
            {"cat of piped text", "cat gaps.txt | cat"},
            {"head", "head gaps.txt"},
            {"head, between files", "head a.txt b.txt"},
            {"tail", "tail -n 2 gaps.txt"},
            {"tail, between files", "tail a.txt b.txt"},
            {"grep", "grep -v zzz gaps.txt"},
            {"grep, between files", "grep -v zzz a.txt b.txt"},
            {"grep, alone", "grep -n ^$ alone.txt"},
            {"sed, last", "sed s/end/END/ gaps.txt"},
            {"sed, between files", "sed s/x/y/ a.txt b.txt"},
            {"sed, first", "sed s/x/y/ first.txt"},
            {"sed, alone", "sed s/x/y/ alone.txt"},
            {"sed of piped text", "cat a.txt | sed s/a/A/"},
            {"awk", "awk '{print $1}' gaps.txt"},
            {"awk, between files", "awk '{print}' a.txt b.txt"},
            {"sort", "sort gaps.txt"},
            {"sort, between files", "sort a.txt b.txt"},
            {"uniq", "uniq gaps.txt"},
            {"uniq -c", "uniq -c a.txt"},
            {"diff", "diff gaps.txt first.txt"},
            {"wc", "wc a.txt b.txt"},
            {"ls", "ls sub"},
            {"ls -l", "ls -l sub"},
            {"pwd", "pwd"},
            {"whoami", "whoami"},
            {"help, texts ending in line feeds", "help"},
            {"help text with an empty line", "uniq --help"},
            {"outside program, empty last line", "printf 'x\\n\\n'"},
        };
        for (const auto& [name, command] : rows)
            QTest::newRow(name) << QString::fromUtf8(command) << true;
        // The program prints a line feed and then x with no end. The screen gives "\nx\n" once pwd
        // has its own line, but the file must hold just "\nx".
        QTest::newRow("outside program, no final line feed") << QStringLiteral("printf '\\nx'") << false;
    }
    void redirection_and_pipe_keep_the_lines_of_the_screen()
    {
        QFETCH(QString, command);
        QFETCH(bool, last_line_ended);
        TempTree tree({{"gaps.txt", "x\n\n\nend\n\n"},
                       {"first.txt", "\nfirst\n"},
                       {"a.txt", "a\n\n"},
                       {"b.txt", "b\n"},
                       {"alone.txt", "\n"},
                       {"empty.txt", ""},
                       {"sub/one", "1"},
                       {"sub/two/", {}}});
        // One session runs the command up to three times, and out.txt is left in its folder after
        // the second. A row must therefore give the same output each time, which is why the ls
        // rows list sub and not the root.
        TerminalSession session(nullptr, tree.root());

        // The screen: the command's lines, then the folder pwd prints on a
        // line of its own.
        const QString screen = run_lines(session, {command + "; pwd"});
        // Checked first because chopped removes a number of characters without looking at them.
        // For the pwd row the folder appears twice and only the last one is cut.
        QVERIFY2(screen.endsWith(tree.root()), qPrintable(screen));
        const QString shown = screen.chopped(tree.root().size());
        QStringList lines = shown.split(QLatin1Char('\n'));
        // The shown text ends in a line feed or is empty, so split leaves one empty part too many.
        // "a\n\nb\n" gives a, empty, b, empty and keeps three lines; an empty text gives one part
        // and keeps none.
        lines.removeLast();

        // In a pipe line ">" is an ordinary word.
        if (!command.contains('|')) {
            run_lines(session, {command + " > out.txt"});
            // The file may hold tabs and colours that the screen text no longer has, so it is
            // converted before comparing.
            QCOMPARE(as_shown(QString::fromUtf8(tree.read_file("out.txt"))), last_line_ended ? shown : shown.chopped(1));
        }

        QStringList numbered;
        // Rebuilds what cat -n prints: the number right-aligned in six columns, two blanks, then
        // the line. An empty line still gets its number, so a line lost or added in the pipe
        // shifts the rest.
        for (const QString& line : lines)
            numbered.append(QString::number(numbered.size() + 1).rightJustified(6) + "  " + line);
        const QString piped = run_lines(session, {command + " | cat -n"});
        // With no lines there is nothing to pipe, and cat reports its missing operand.
        QCOMPARE(piped, numbered.isEmpty() ? QStringLiteral("cat: missing file operand") : numbered.join('\n'));
    }

    // A named pipe, a socket or a device other than the null device would
    // hold the GUI thread (waiting for a writer, or reading without end):
    // it is refused unread and the next operand is still handled. Run in a
    // separate process, so a command that does wait fails the test by the
    // time limit instead of hanging it.
    void special_files_are_refused_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("screen");
        const QString one = QStringLiteral("   1    1    4 a.txt\n");
        // The total equals the counts of a.txt alone, since a refused file adds nothing and the
        // null device adds zeros.
        const QString one_total = QStringLiteral("   1    1    4 total\n");
        QTest::newRow("cat, pipe") << "cat ff a.txt" << "cat: ff: Not a regular file\none\n";
        QTest::newRow("cat, device") << "cat /dev/zero a.txt" << "cat: /dev/zero: Not a regular file\none\n";
        QTest::newRow("head, pipe")
            << "head ff a.txt" << "==> ff <==\nhead: error reading 'ff': Not a regular file\n\n==> a.txt <==\none\n";
        QTest::newRow("tail, pipe")
            << "tail ff a.txt" << "==> ff <==\ntail: error reading 'ff': Not a regular file\n\n==> a.txt <==\none\n";
        QTest::newRow("tail, device")
            << "tail /dev/zero a.txt"
            << "==> /dev/zero <==\ntail: error reading '/dev/zero': Not a regular file\n\n==> a.txt <==\none\n";
        QTest::newRow("wc, pipe") << "wc ff a.txt" << "wc: ff: Not a regular file\n" + one + one_total;
        QTest::newRow("wc, device") << "wc /dev/zero a.txt" << "wc: /dev/zero: Not a regular file\n" + one + one_total;
        // The name prefix depends on two files being given, not on two being read, so a.txt keeps
        // it after ff is refused.
        QTest::newRow("grep, pipe") << "grep o ff a.txt" << "grep: ff: Not a regular file\na.txt:one\n";
        QTest::newRow("grep, socket") << "grep o sock a.txt" << "grep: sock: Not a regular file\na.txt:one\n";
        QTest::newRow("sed, pipe") << "sed s/o/0/ ff a.txt" << "sed: error processing ff: Not a regular file\n0ne\n";
        QTest::newRow("sed -i, pipe") << "sed -i s/x/y/ ff" << "sed: error processing ff: Not a regular file\n";
        QTest::newRow("awk, pipe")
            << "awk '{print $1}' ff a.txt" << "awk: error processing ff: Not a regular file\none\n";
        QTest::newRow("sort, pipe") << "sort ff a.txt" << "sort: ff: Not a regular file\none\n";
        QTest::newRow("sort, socket") << "sort sock a.txt" << "sort: sock: Not a regular file\none\n";
        QTest::newRow("uniq, pipe") << "uniq ff" << "uniq: ff: Not a regular file\n";
        QTest::newRow("diff, first a pipe") << "diff ff a.txt" << "diff: error: ff: Not a regular file\n";
        QTest::newRow("diff, second a device")
            << "diff a.txt /dev/zero" << "diff: error: /dev/zero: Not a regular file\n";
        // The null device reads as empty.
        QTest::newRow("cat, null device") << "cat /dev/null a.txt" << "one\n";
        QTest::newRow("wc, null device")
            << "wc /dev/null a.txt" << "   0    0    0 /dev/null\n" + one + one_total;
        QTest::newRow("grep, null device") << "grep -c o /dev/null a.txt" << "/dev/null:0\na.txt:1\n";
        QTest::newRow("diff, null device")
            << "diff /dev/null a.txt" << "--- /dev/null\n+++ a.txt\n@@ -0,0 +1 @@\n+one\n";
    }
    void special_files_are_refused()
    {
        QFETCH(QString, line);
        QFETCH(QString, screen);
        TempTree tree{{{"a.txt", "one\n"}}};
        QCOMPARE(::mkfifo(QFile::encodeName(tree.path("ff")).constData(), 0644), 0);
        QLocalServer socket;
        // Listening on a full path creates the socket file there. The server has to live until the
        // run is over, because closing it removes that file.
        QVERIFY(socket.listen(tree.path("sock")));
        const TermrunResult result = run_termrun({"-C", tree.root(), "-n", line}, 10000);
        QVERIFY2(result.finished, "the command waited on a special file");
        QCOMPARE(result.output, screen);
        // The pipe must still be a pipe afterwards: an in-place edit that wrote a new file over it
        // would leave a regular one.
        QVERIFY(QFileInfo::exists(tree.path("ff")) && !QFileInfo(tree.path("ff")).isFile());
        QCOMPARE(tree.read_file("a.txt"), QByteArray("one\n"));
    }

    void sed_in_place_through_the_session()
    {
        TempTree tree{{{"f.txt", "one\r\ntwo\r\n"}}};
        // The edit prints nothing, so the whole output comes from cat, and the carriage returns
        // don't appear in it.
        QCOMPARE(termrun_output(tree.root(), {"sed -i.bak s/o/0/g f.txt", "cat f.txt"}), QStringLiteral("0ne\ntw0\n"));
        // The bytes are read from disk because the screen can't tell the two line ends apart: the
        // edited file keeps \r\n, and the .bak file holds the text from before the edit.
        QCOMPARE(tree.read_file("f.txt"), QByteArray("0ne\r\ntw0\r\n"));
        QCOMPARE(tree.read_file("f.txt.bak"), QByteArray("one\r\ntwo\r\n"));
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output is included after it,
// under this file's own name.
DIRSCOPE_TEST_MAIN(TestTextCommandLines)
#include "tst_text_command_lines.moc"
