/*
 * Runs the tail command through the shared run() helper on a small temporary file tree and
 * compares the printed lines, errors included, with the expected ones. Qt Test feeds the rows of a
 * slot ending in _data one at a time to the slot of the same name without that ending, so a new
 * case is usually just a new row. Each run gets a fresh TailCommand, while the file tree is a
 * member shared by the rows and only read.
 */
#include "terminal/commands/tail.h"
#include "temp_tree.h"
#include "test_env.h"
#include "text_command_test.h"

#include <QApplication>

using text_command_test::numbers;
using text_command_test::run;
using text_command_test::words;

// The fixture files differ mainly in how their lines end: three.txt has no final newline, yet its
// last line must count, and crlf.txt mixes CR LF with lone CR after a byte order mark.
class TestTail : public QObject {
    Q_OBJECT

    TempTree m_tree{{
        {"25.txt", numbers(1, 25).join(QLatin1Char('\n')).toUtf8() + '\n'},
        {"three.txt", "one\ntwo\nthree"},
        {"x.txt", "x\n"},
        {"crlf.txt", "\xEF\xBB\xBFx\r\ny\rz\r"},
        {"dir/", ""},
    }};

private Q_SLOTS:
    void prints_the_last_lines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ten by default") << words("25.txt") << numbers(16, 25);
        QTest::newRow("short file whole") << words("three.txt") << QStringList{"one", "two", "three"};
        QTest::newRow("-n word") << words("-n 5 25.txt") << numbers(21, 25);
        QTest::newRow("-n joined") << words("25.txt -n5") << numbers(21, 25);
        QTest::newRow("--lines") << words("--lines 5 25.txt") << numbers(21, 25);
        QTest::newRow("plus sign is only a sign") << words("-n +5 25.txt") << numbers(21, 25);
        QTest::newRow("plus sign joined") << words("-n+5 25.txt") << numbers(21, 25);
        QTest::newRow("zero") << words("-n0 25.txt") << QStringList();
        // A count of zero drops the lines but not the headers, nor the blank line that goes before
        // the second header.
        QTest::newRow("zero, headers stay") << words("--lines 0 x.txt three.txt")
                                            << QStringList{"==> x.txt <==", "", "==> three.txt <=="};
        QTest::newRow("two files")
            << words("-n 2 three.txt x.txt")
            << QStringList{"==> three.txt <==", "two", "three", "", "==> x.txt <==", "x"};
        // A file that cannot be opened gets its error in place of a header, but the next header is
        // still set off by a blank line.
        QTest::newRow("missing first")
            << words("nope x.txt")
            << QStringList{"tail: cannot open 'nope' for reading: No such file or directory", "", "==> x.txt <==",
                           "x"};
        // Unlike a missing file, a folder gets its header first, because the failure comes at
        // reading.
        QTest::newRow("folder among several")
            << words("x.txt dir")
            << QStringList{"==> x.txt <==", "x", "", "==> dir <==", "tail: error reading 'dir': Is a directory"};
        QTest::newRow("line ends gone, bom kept") << words("crlf.txt")
                                                  << QStringList{QStringLiteral("\uFEFFx"), "y", "z"};
        QTest::newRow("dash is a file name")
            << words("-") << QStringList{"tail: cannot open '-' for reading: No such file or directory"};
        QTest::newRow("word with a plus is a file")
            << words("+3") << QStringList{"tail: cannot open '+3' for reading: No such file or directory"};
        QTest::newRow("no operand") << words("-n 3") << QStringList{"tail: missing file operand"};
        QTest::newRow("joined long form") << words("--lines=5 25.txt") << QStringList{"tail: unknown option -- '--lines=5'"};
        QTest::newRow("bare count") << words("25.txt -5") << QStringList{"tail: unknown option -- '-5'"};
        QTest::newRow("bad count joined") << words("-nabc 25.txt") << QStringList{"tail: invalid number of lines: 'abc'"};
        QTest::newRow("bad count word") << words("-n abc 25.txt") << QStringList{"tail: invalid number of lines: 'abc'"};
        QTest::newRow("option last") << words("25.txt -n") << QStringList{"tail: option requires an argument -- '-n'"};
        // --version wins although --help comes earlier and it stands where -n would look for its
        // count.
        QTest::newRow("version after operands") << words("25.txt --help -n --version")
                                                << QStringList{"tail (Quillbarrow Terminal) 0.1.0"};
    }
    void prints_the_last_lines()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        TailCommand tail;
        // Piped text is never read.
        QCOMPARE(run(tail, m_tree.root(), args, QVariant("piped\nlines")), expected);
    }

    // Both values pass as numbers, so the "invalid number of lines" message does not appear; the
    // failure is reported for each file instead.
    void negative_or_huge_count_fails_each_file_data()
    {
        QTest::addColumn<QString>("count");
        QTest::newRow("negative") << "-3";
        QTest::newRow("beyond 64 bits") << "99999999999999999999";
    }
    void negative_or_huge_count_fails_each_file()
    {
        QFETCH(QString, count);
        TailCommand tail;
        const QStringList out = run(tail, m_tree.root(), {"-n", count, "x.txt", "nope"});
        QCOMPARE(out.size(), 3);
        QCOMPARE(out.at(0), QStringLiteral("==> x.txt <=="));
        // The fixed beginning is 29 characters long, so a size above 30 demands a reason of at
        // least two characters without pinning its wording.
        QVERIFY2(out.at(1).startsWith("tail: error reading 'x.txt': ") && out.at(1).size() > 30, qPrintable(out.at(1)));
        QCOMPARE(out.at(2), QStringLiteral("tail: cannot open 'nope' for reading: No such file or directory"));
    }

    void help_text()
    {
        TailCommand tail;
        QCOMPARE(tail.description, QStringLiteral("Output the last part of files (v0.1.0)"));
        // --help in the place of the count is still taken as the option, not as a bad number.
        QCOMPARE(run(tail, m_tree.root(), words("-n --help")),
                 QStringList{"Usage: tail [OPTION]... [FILE]...\nOutput the last part of files\n\nOptions:\n"
                             "  -n, --lines=[+]NUM  output the last NUM lines, instead of the last 10\n"
                             "  --version           output version information and exit\n"
                             "  --help              display this help and exit"});
    }
};

DIRSCOPE_TEST_MAIN(TestTail)
#include "tst_tail.moc"
