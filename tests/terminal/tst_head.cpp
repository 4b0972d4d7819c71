/*
 * Runs HeadCommand through the run helper on a small file tree or on piped text and compares the
 * output with exact lists. One table covers the lines, headers and file errors that are printed; a
 * second covers arguments that end the command with a single message before a file is read. Files
 * and piped text follow different rules for negative counts, so rows of both kinds are needed.
 */
#include "terminal/commands/head.h"
#include "temp_tree.h"
#include "test_env.h"
#include "text_command_test.h"

#include <QApplication>

using text_command_test::numbers;
using text_command_test::run;
using text_command_test::words;

namespace {

// join puts line ends between the numbers but not after the last, so one is added to end the final
// line.
QByteArray numbered_file(int count)
{
    return numbers(1, count).join(QLatin1Char('\n')).toUtf8() + '\n';
}

} // namespace

// twelve.txt is longer than the default of ten lines. three.txt lacks a final line end, yet its
// "c" must still be printed as a line.
class TestHead : public QObject {
    Q_OBJECT

    TempTree m_tree{{
        {"twelve.txt", numbered_file(12)},
        {"three.txt", "a\nb\nc"},
        {"empty.txt", ""},
        {"crlf.txt", "x\r\ny\rz\n"},
        {"dir/", ""},
    }};

private Q_SLOTS:
    void prints_the_first_lines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QVariant>("piped");
        QTest::addColumn<QStringList>("expected");
        const QVariant none;
        // The final line end does not start a sixth, empty line. The negative counts below depend
        // on this: -n -2 leaves 1 to 3.
        const QVariant five("1\n2\n3\n4\n5\n");
        const QStringList abc{"a", "b", "c"};
        QTest::newRow("ten by default") << words("twelve.txt") << none << numbers(1, 10);
        QTest::newRow("fewer lines than asked") << words("three.txt") << none << abc;
        QTest::newRow("-n word") << words("-n 3 twelve.txt") << none << numbers(1, 3);
        QTest::newRow("-n joined") << words("twelve.txt -n3") << none << numbers(1, 3);
        QTest::newRow("--lines word") << words("--lines 3 twelve.txt") << none << numbers(1, 3);
        QTest::newRow("later count wins") << words("-n 1 twelve.txt -n 2") << none << numbers(1, 2);
        // Blanks around the number, a plus sign, leading zeros and a single underscore between
        // digits are accepted, so this reads as 4.
        QTest::newRow("plus, zeros, blanks, underscore")
            << QStringList{"-n", " +0_4 ", "twelve.txt"} << none << numbers(1, 4);
        // U+0663 is the Arabic-Indic digit three, which counts as 3.
        QTest::newRow("digits of another script") << QStringList{QStringLiteral("-n\u0663"), "twelve.txt"} << none
                                                  << numbers(1, 3);
        // The number does not fit in 64 bits. It is taken as more lines than the file has, not as
        // an error.
        QTest::newRow("huge count prints all") << words("-n 99999999999999999999999 three.txt") << none << abc;
        // CR LF is one line end and a lone CR is one too, which makes three lines.
        QTest::newRow("crlf and cr line ends") << words("crlf.txt") << none << QStringList{"x", "y", "z"};
        // The empty entry separates the two files; it does not come from either of them.
        QTest::newRow("zero lines, headers stay")
            << words("-n 0 three.txt empty.txt") << none
            << QStringList{"==> three.txt <==", "", "==> empty.txt <=="};
        // On a file a negative count prints nothing and no error, while on piped text it leaves
        // out that many lines from the end.
        QTest::newRow("negative count with a file prints nothing") << words("-n -1 three.txt") << none
                                                                   << QStringList();
        QTest::newRow("two files")
            << words("-n 2 three.txt twelve.txt") << none
            << QStringList{"==> three.txt <==", "a", "b", "", "==> twelve.txt <==", "1", "2"};
        // A file that cannot be opened gets no header, but the separator before the next file is
        // still printed.
        QTest::newRow("missing first: no header, empty line still")
            << words("nope three.txt") << none
            << QStringList{"head: cannot open 'nope' for reading: No such file or directory", "",
                           "==> three.txt <==", "a", "b", "c"};
        // Unlike a missing file, a folder fails at reading, after its header is out.
        QTest::newRow("folder gets its header, then the error")
            << words("dir three.txt") << none
            << QStringList{"==> dir <==", "head: error reading 'dir': Is a directory", "", "==> three.txt <==", "a",
                           "b", "c"};
        QTest::newRow("piped") << words("-n 2") << five << numbers(1, 2);
        QTest::newRow("piped, all but the last two") << words("-n -2") << five << numbers(1, 3);
        QTest::newRow("piped, all but the last five") << words("-n -5") << five << QStringList();
        // Five lines less nine must stop at zero and not go negative.
        QTest::newRow("piped, all but more than there are") << words("-n -9") << five << QStringList();
        QTest::newRow("piped split at a form feed") << words("") << QVariant("a\fb") << QStringList{"a", "b"};
        QTest::newRow("piped text ignored with a file") << words("three.txt") << five << abc;
        // Unlike in grep, a dash does not stand for the piped text, even when there is some.
        QTest::newRow("dash is a file name")
            << words("-") << five << QStringList{"head: cannot open '-' for reading: No such file or directory"};
        // Empty piped text counts as no input and gives the same message as no pipe at all.
        QTest::newRow("empty piped text") << words("") << QVariant(QString())
                                          << QStringList{"head: missing file operand"};
        QTest::newRow("no operand") << words("-n 2") << none << QStringList{"head: missing file operand"};
    }
    void prints_the_first_lines()
    {
        QFETCH(QStringList, args);
        QFETCH(QVariant, piped);
        QFETCH(QStringList, expected);
        HeadCommand head;
        QCOMPARE(run(head, m_tree.root(), args, piped), expected);
    }

    // In several rows the readable file stands before the bad word, and still none of its lines is
    // expected, so the arguments are checked to the end before output starts.
    void stops_at_the_first_bad_word_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("joined long form") << words("three.txt --lines=3") << "head: unknown option -- '--lines=3'";
        QTest::newRow("bare count") << words("-3 three.txt") << "head: unknown option -- '-3'";
        QTest::newRow("double dash") << words("-- three.txt") << "head: unknown option -- '--'";
        QTest::newRow("fraction") << words("-n 4.0 three.txt") << "head: invalid number of lines: '4.0'";
        QTest::newRow("hex joined") << words("three.txt -n0x4") << "head: invalid number of lines: '0x4'";
        QTest::newRow("empty word") << QStringList{"-n", "", "three.txt"} << "head: invalid number of lines: ''";
        // One underscore between digits is accepted, two in a row are not.
        QTest::newRow("double underscore") << words("-n 1__0 three.txt") << "head: invalid number of lines: '1__0'";
        QTest::newRow("option last") << words("three.txt -n") << "head: option requires an argument -- '-n'";
        QTest::newRow("long option last") << words("three.txt --lines")
                                          << "head: option requires an argument -- '--lines'";
        // --version is not taken as the number for -n, and it wins over --help.
        QTest::newRow("version anywhere") << words("-n --version --help") << "head (Quillbarrow Terminal) 0.1.0";
    }
    void stops_at_the_first_bad_word()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        HeadCommand head;
        // Piped text is supplied in every row to show that a bad argument does not make head fall
        // back to it.
        QCOMPARE(run(head, m_tree.root(), args, QVariant("piped")), QStringList{message});
    }

    void help_text()
    {
        HeadCommand head;
        QCOMPARE(head.description, QStringLiteral("Output the first part of files (v0.1.0)"));
        // --help is recognised even where -n expects its number, so no complaint about the count
        // appears.
        QCOMPARE(run(head, m_tree.root(), words("-n --help")),
                 QStringList{"Usage: head [OPTION]... [FILE]...\nOutput the first part of files\n\nOptions:\n"
                             "  -n, --lines=[-]NUM  print the first NUM lines instead of the first 10\n"
                             "  --version           output version information and exit\n"
                             "  --help              display this help and exit"});
    }
};

DIRSCOPE_TEST_MAIN(TestHead)
#include "tst_head.moc"
