/*
 * Runs AwkCommand over a table of argument lists and compares the lines it prints with the
 * expected ones. Each row from prints_fields_data gives the arguments, the piped text and the
 * output, and Qt Test calls prints_fields once per row, with a new AwkCommand each time. The rows
 * share one temporary tree, whose root is handed to the command along with the arguments. Error
 * messages are expected in the same list as normal output, so their place among the lines is
 * checked too.
 */
#include "terminal/commands/awk.h"
#include "temp_tree.h"
#include "test_env.h"
#include "text_command_test.h"

#include <QApplication>

using text_command_test::run;
using text_command_test::words;

class TestAwk : public QObject {
    Q_OBJECT

    TempTree m_tree{{
        {"abc.txt", "a b c\n  d\t e  \n\n"},
        {"csv.txt", "a,,b\r\nx:y\n"},
        {"dir/", ""},
    }};

private Q_SLOTS:
    void prints_fields_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QVariant>("piped");
        QTest::addColumn<QStringList>("expected");
        // An invalid QVariant means that nothing is piped, which is a different input from piped
        // text that is empty.
        const QVariant none;
        // abc.txt has three lines but two are expected, because the empty last one prints nothing.
        // The blanks that lead the second line are dropped, so its $1 is d and not an empty field.
        QTest::newRow("fields swapped, blank runs make no empty field")
            << QStringList{"{print $2, $1}", "abc.txt"} << none << QStringList{"b a", "e d"};
        // a,,b gives the fields a, nothing and b; joined by one blank each they become "a  b". The
        // second line has no comma, so $1 is all of it and the two absent fields leave two
        // trailing blanks.
        QTest::newRow("literal separator keeps empty fields")
            << QStringList{"-F,", "{print $1, $2, $3}", "csv.txt"} << none << QStringList{"a  b", "x:y  "};
        QTest::newRow("-F as its own word after the program")
            << QStringList{"{print $2}", "-F", ":", "csv.txt"} << none << QStringList{"", "y"};
        // One blank is taken literally: "a  b" splits into a, an empty field and b, so $2 is
        // empty. The next row has the same input, but there the run of blanks is a single
        // separator.
        QTest::newRow("one blank as separator") << QStringList{"-F", " ", "{print $2}"} << QVariant("a  b")
                                                << QStringList{""};
        QTest::newRow("empty separator falls back to blanks") << QStringList{"-F", "", "{print $2}"}
                                                              << QVariant("a  b") << QStringList{"b"};
        QTest::newRow("$0 is the whole line") << QStringList{"-F,", "{print $0}"} << QVariant(" a,b ")
                                              << QStringList{" a,b "};
        // $0 gives three blanks, the comma a fourth and $1 nothing. A line of blanks is thus still
        // printed, unlike an empty line.
        QTest::newRow("blank line: $0 kept, $1 empty") << QStringList{"{print $0, $1}"} << QVariant("   ")
                                                       << QStringList{"    "};
        // $5, $-1 and $00 are empty and leave the three leading blanks, so $00 is not another
        // spelling of $0. $+2 and "$ 1" still count as numbers and give b and a, while $NF, $ and
        // $x are no numbers and stay as text.
        QTest::newRow("field numbers")
            << QStringList{"{print $5, $-1, $00, $+2, $ 1, $NF, $, $x}"} << QVariant("a b")
            << QStringList{"   b a $NF $ $x"};
        // A bare print gives an empty line, not $0, for each of a and b; the empty line between
        // them gives none.
        QTest::newRow("bare print") << QStringList{"{print}"} << QVariant("a\n\nb") << QStringList{"", ""};
        QTest::newRow("trailing comma") << QStringList{"{print $1,}"} << QVariant("a b") << QStringList{"a "};
        QTest::newRow("no comma is literal text") << QStringList{"{print $1 $2}"} << QVariant("a b")
                                                  << QStringList{"$1 $2"};
        // Commas split the text even inside quotes, so "a,b" becomes two items that each keep
        // their one quote. Quotes go only where a pair encloses a whole item, as with 'x' and "".
        QTest::newRow("quoted literals, a comma splits them")
            << QStringList{"{print \"a,b\", 'x', \"\"}"} << QVariant("l") << QStringList{"\"a b\" x "};
        QTest::newRow("second statement is text") << QStringList{"{print $1; print $2}"} << QVariant("a b")
                                                  << QStringList{"$1; print $2"};
        QTest::newRow("quotes and blanks around the program")
            << QStringList{" '\"{ print $1 }\"' "} << QVariant("a b") << QStringList{"a"};
        // The statement only has to start with print; the f that is left is then printed as
        // literal text.
        QTest::newRow("printf passes") << QStringList{"{printf}"} << QVariant("a") << QStringList{"f"};
        QTest::newRow("piped empty lines give nothing") << QStringList{"{print $1}"} << QVariant("\n\fa\n")
                                                        << QStringList{"a"};
        QTest::newRow("piped text ignored with a file")
            << QStringList{"{print $1}", "abc.txt"} << QVariant("piped") << QStringList{"a", "d"};
        // A dash is looked up as a file name here, not read as piped text.
        QTest::newRow("messages in place between operands")
            << QStringList{"{print $1}", "abc.txt", "nope", "dir", "-", "csv.txt"} << none
            << QStringList{"a", "d", "awk: cannot open nope: No such file or directory", "awk: dir: Is a directory",
                           "awk: cannot open -: No such file or directory", "a,,b", "x:y"};
        QTest::newRow("nothing to read") << QStringList{"{print $1}"} << none << QStringList();
        QTest::newRow("-v is ignored, x=1 becomes the program")
            << words("-v x=1 {print}") << QVariant("a")
            << QStringList{"awk: currently only supports '{print ...}' syntax. Got: x=1"};
        QTest::newRow("pattern before the braces") << QStringList{"/a/ {print}"} << QVariant("a")
                                                   << QStringList{"awk: currently only supports '{print ...}' syntax. "
                                                                  "Got: /a/ {print}"};
        QTest::newRow("BEGIN block") << QStringList{"BEGIN {print}"} << none
                                     << QStringList{"awk: currently only supports '{print ...}' syntax. Got: BEGIN "
                                                    "{print}"};
        QTest::newRow("not a print statement")
            << QStringList{"{ if (x) print }"} << QVariant("a")
            << QStringList{"awk: currently only supports 'print' statements. Got: if (x) print"};
        QTest::newRow("no program") << words("-F:") << QVariant("a")
                                    << QStringList{"awk: usage: awk [-F fs] program [file ...]"};
        QTest::newRow("empty program") << QStringList{""} << QVariant("a")
                                       << QStringList{"awk: usage: awk [-F fs] program [file ...]"};
        QTest::newRow("-F last") << QStringList{"{print}", "-F"} << QVariant("a")
                                 << QStringList{"awk: option requires an argument -- F"};
        QTest::newRow("version wins") << QStringList{"{print}", "--help", "--version"} << none
                                      << QStringList{"awk (Quillbarrow Terminal) 0.1.0"};
        // --help is honoured even where -F would otherwise take it as its separator.
        QTest::newRow("help")
            << QStringList{"-F", "--help"} << none
            << QStringList{"Usage: awk [OPTION]... [program] [file]...\nPattern scanning and processing language\n\n"
                           "Options:\n  -F fs        define the input field separator\n"
                           "  --version    output version information and exit\n"
                           "  --help       display this help and exit"};
    }
    void prints_fields()
    {
        QFETCH(QStringList, args);
        QFETCH(QVariant, piped);
        QFETCH(QStringList, expected);
        AwkCommand awk;
        QCOMPARE(run(awk, m_tree.root(), args, piped), expected);
    }
};

DIRSCOPE_TEST_MAIN(TestAwk)
#include "tst_awk.moc"
