/*
 * Runs the wc command on a small tree of files and compares its exact output. Each row gives a
 * command line, an optional piped text and the output rows expected; one test function runs a
 * fresh command for each row and compares the whole list, so order, padding and messages all
 * count. The tree is built once and only read, so no row depends on another.
 */
#include "terminal/commands/wc.h"
#include "temp_tree.h"
#include "test_env.h"
#include "text_command_test.h"

#include <QApplication>

using text_command_test::run;
using text_command_test::words;

namespace {

// A word and a two-byte character that straddle the boundary of the pieces
// a file is counted in.
QByteArray straddling_file()
{
    // The two bytes of the character sit at offsets 1048575 and 1048576, the last of one 1 MiB
    // piece and the first of the next. The literal is split after \xA9 because b is a hex digit
    // and would be read as part of the escape.
    return QByteArray((1 << 20) - 1, 'a') + "\xC3\xA9" "b c\n";
}

} // namespace

class TestWc : public QObject {
    Q_OBJECT

    TempTree m_tree{{
        {"a.txt", "hello world\n"},
        {"b.txt", "x"},
        {"empty.txt", ""},
        {"crlf.txt", "a b\r\nc\r\n"},
        {"cr.txt", "a\rb\r"},
        {"nbsp.txt", "a\xC2\xA0" "b\n"},
        {"bad.txt", "\xFF\xFE"},
        {"trunc.txt", "ab\xE2\x82"},
        {"bom.txt", "\xEF\xBB\xBF" "a"},
        {"big.txt", QByteArray(12344, 'a') + '\n'},
        {"straddle.txt", straddling_file()},
        {"dir/", ""},
    }};

private Q_SLOTS:
    void counts_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QVariant>("piped");
        QTest::addColumn<QStringList>("expected");
        // An invalid QVariant stands for no pipe at all, unlike the valid one further down that
        // holds an empty text.
        const QVariant none;
        QTest::newRow("two files and a total")
            << "a.txt b.txt" << none
            << QStringList{"   1    2   12 a.txt", "   0    1    1 b.txt", "   1    3   13 total"};
        QTest::newRow("piped text has no final line end")
            << "-l" << QVariant("l1\nl2\nl3") << QStringList{"   2 "};
        QTest::newRow("piped text counted as utf-8 bytes")
            << "" << QVariant(QStringLiteral("\u00e9 x")) << QStringList{"   0    2    4 "};
        QTest::newRow("empty file") << "empty.txt" << none << QStringList{"   0    0    0 empty.txt"};
        QTest::newRow("cr lf and lone cr")
            << "crlf.txt cr.txt" << none
            << QStringList{"   2    3    8 crlf.txt", "   0    2    4 cr.txt", "   2    5   12 total"};
        // The no-break space takes two bytes, hence 5 bytes and 4 characters. The columns keep
        // their own order, whatever the order of the options.
        QTest::newRow("bytes before characters, no-break space joins words")
            << "-m -w -c nbsp.txt" << none << QStringList{"   1    5    4 nbsp.txt"};
        QTest::newRow("lines then words, clustered") << "-wl a.txt" << none << QStringList{"   1    2 a.txt"};
        QTest::newRow("lines then words, long") << "--words --lines a.txt" << none << QStringList{"   1    2 a.txt"};
        QTest::newRow("unknown options ignored") << "-x --foo -- a.txt" << none << QStringList{"   1    2   12 a.txt"};
        QTest::newRow("-lines selects lines") << "-lines a.txt" << none << QStringList{"   1 a.txt"};
        // FF and FE count 1 + 1; a, b and the cut-off E2 82 count 1 + 1 + 1; the byte order mark
        // is a character before the a. The total is 2 + 3 + 2 = 7.
        QTest::newRow("ill-formed sequences count one each")
            << "-m bad.txt trunc.txt bom.txt" << none
            << QStringList{"   2 bad.txt", "   3 trunc.txt", "   2 bom.txt", "   7 total"};
        QTest::newRow("wide count takes its own width") << "big.txt" << none << QStringList{"   1    1 12345 big.txt"};
        // Bytes are 1048575 + 2 + 4, which is 2^20 + 5; characters are one fewer. The long run
        // goes on through the two-byte character to b, so there are 2 words.
        QTest::newRow("counts carry across pieces")
            << "-lwcm straddle.txt" << none
            << QStringList{"   1    2 " + QString::number((1 << 20) + 5) + ' ' + QString::number((1 << 20) + 4)
                           + " straddle.txt"};
        // The total line follows from the number of operands, not of files counted: three are
        // given here and one is counted.
        QTest::newRow("messages first, total of what was counted")
            << "a.txt nope dir" << none
            << QStringList{"wc: nope: No such file or directory", "wc: dir: Is a directory", "   1    2   12 a.txt",
                           "   1    2   12 total"};
        QTest::newRow("two missing files, a total of zeros")
            << "nope -" << none
            << QStringList{"wc: nope: No such file or directory", "wc: -: No such file or directory",
                           "   0    0    0 total"};
        QTest::newRow("piped text ignored with a file") << "b.txt" << QVariant("a b c") << QStringList{"   0    1    1 b.txt"};
        QTest::newRow("no operand") << "-l" << none << QStringList{"wc: missing file operand"};
        QTest::newRow("empty piped text") << "" << QVariant(QString()) << QStringList{"wc: missing file operand"};
        // The version wins although --help comes first, and a.txt is not counted.
        QTest::newRow("version") << "--help a.txt --version" << none << QStringList{"wc (Quillbarrow Terminal) 0.1.0"};
        QTest::newRow("help")
            << "-l --help" << none
            << QStringList{"Usage: wc [OPTION]... [FILE]...\nPrint newline, word, and byte counts for each file\n\n"
                           "Options:\n  -c, --bytes  print the byte counts\n  -m, --chars  print the character counts\n"
                           "  -l, --lines  print the newline counts\n  -w, --words  print the word counts\n"
                           "  --help       display this help and exit\n"
                           "  --version    output version information and exit"};
    }
    void counts()
    {
        QFETCH(QString, line);
        QFETCH(QVariant, piped);
        QFETCH(QStringList, expected);
        WcCommand wc;
        QCOMPARE(run(wc, m_tree.root(), words(line), piped), expected);
    }
};

DIRSCOPE_TEST_MAIN(TestWc)
#include "tst_wc.moc"
