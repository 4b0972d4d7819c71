/*
 * Runs CatCommand on command lines against one shared temporary tree and compares the printed
 * lines, error messages included. Each row holds a command line, the piped text and the expected
 * output; the test splits the line into words before the call. A second test checks the name and
 * description that the command reports about itself.
 */
#include "terminal/commands/cat.h"
#include "temp_tree.h"
#include "test_env.h"
#include "text_command_test.h"

#include <QApplication>

using text_command_test::run;
using text_command_test::words;

class TestCat : public QObject {
    Q_OBJECT

    TempTree m_tree{{
        {"a.txt", "one\ntwo\n"},
        {"b.txt", "three"},
        {"crlf.txt", "x\r\ny\r\n"},
        {"cr.txt", "x\ry\r"},
        {"blank.txt", "l1\n\nl3\n"},
        {"bin.bin", QByteArray("ab\0cd\n", 6)},
        {"late_nul.txt", QByteArray(1100, 'a') + QByteArray("\nb\0c\n", 5)},
        {"ff.txt", "a\fb\n"},
        {"bad.txt", "a\xff" "b\n"},
        {"bom.txt", "\xEF\xBB\xBFhi\n"},
        {"dir/", ""},
    }};

private Q_SLOTS:
    void prints_files_and_piped_text_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QVariant>("piped");
        QTest::addColumn<QStringList>("expected");
        const QVariant none;
        QTest::newRow("two files") << "a.txt b.txt" << none << QStringList{"one", "two", "three"};
        // The number is right-aligned in six columns and followed by two blanks. The count belongs
        // to the whole run, so b.txt starts at 3 and not at 1.
        QTest::newRow("numbers run on across files")
            << "-n a.txt b.txt" << none << QStringList{"     1  one", "     2  two", "     3  three"};
        // A -- does not end the options: -vn after it is still read as flags, and its n turns
        // numbering on.
        QTest::newRow("unknown flags and -- change nothing, clusters count")
            << "-x --foo -- -vn a.txt" << none << QStringList{"     1  one", "     2  two"};
        // An operand that fails uses up no number.
        QTest::newRow("missing file then a file numbered from 1")
            << "--number nope a.txt" << none
            << QStringList{"cat: nope: No such file or directory", "     1  one", "     2  two"};
        QTest::newRow("folder then file") << "dir b.txt" << none << QStringList{"cat: dir: Is a directory", "three"};
        QTest::newRow("nul in the first 1024 bytes")
            << "bin.bin b.txt" << none << QStringList{"cat: bin.bin: Binary file.", "three"};
        // The 1100 letters and the line break put the NUL at offset 1102, beyond the part that is
        // checked, so the file prints as text. The expected string is built with an explicit
        // length of 3, as it would otherwise end at the NUL.
        QTest::newRow("nul after the first 1024 bytes")
            << "late_nul.txt" << none << QStringList{QString(1100, u'a'), QStringView(u"b\0c", 3).toString()};
        QTest::newRow("crlf and cr line ends") << "crlf.txt cr.txt" << none << QStringList{"x", "y", "x", "y"};
        QTest::newRow("empty line numbered") << "blank.txt -n" << none
                                             << QStringList{"     1  l1", "     2  ", "     3  l3"};
        // Compare the piped row below, where the form feed in "p2\fp3" does end a line.
        QTest::newRow("form feed stays in a file line") << "ff.txt" << none << QStringList{"a\fb"};
        QTest::newRow("invalid utf-8 and bom")
            << "bad.txt bom.txt" << none << QStringList{QStringLiteral("a\uFFFDb"), QStringLiteral("\uFEFFhi")};
        QTest::newRow("no operand, no piped text") << "" << none << QStringList{"cat: missing file operand"};
        QTest::newRow("empty piped text") << "-n" << QVariant(QString()) << QStringList{"cat: missing file operand"};
        // An explicit dash counts as an operand, so empty piped text prints nothing here, where
        // the row above reports a missing operand.
        QTest::newRow("dash with empty piped text") << "-" << QVariant(QString()) << QStringList();
        QTest::newRow("piped lines numbered") << "-n" << QVariant("p1\r\np2\fp3\n")
                                              << QStringList{"     1  p1", "     2  p2", "     3  p3"};
        // Each dash prints the whole piped text again; the first one does not use it up.
        QTest::newRow("piped text twice") << "- -" << QVariant("p") << QStringList{"p", "p"};
        QTest::newRow("file, piped, file with one numbering")
            << "-n a.txt - b.txt" << QVariant("p")
            << QStringList{"     1  one", "     2  two", "     3  p", "     4  three"};
        QTest::newRow("version wins over help") << "a.txt --help --version" << none
                                                << QStringList{"cat (Quillbarrow Terminal) 0.2.3"};
        QTest::newRow("help after --")
            << "a.txt -- --help" << none
            << QStringList{"Usage: cat [OPTION]... [FILE]...\nConcatenate files and print on the standard output.\n\n"
                           "Options:\n  -n, --number  number all output lines\n"
                           "  --version     output version information and exit\n"
                           "  --help        display this help and exit"};
    }
    void prints_files_and_piped_text()
    {
        QFETCH(QString, line);
        QFETCH(QVariant, piped);
        QFETCH(QStringList, expected);
        CatCommand cat;
        QCOMPARE(run(cat, m_tree.root(), words(line), piped), expected);
    }

    void describes_itself()
    {
        CatCommand cat;
        QCOMPARE(cat.name, QStringLiteral("cat"));
        // The version also stands in the --version row above, so both change together.
        QCOMPARE(cat.description, QStringLiteral("Concatenate files and print on the standard output (v0.2.3)"));
    }
};

DIRSCOPE_TEST_MAIN(TestCat)
#include "tst_cat.moc"
