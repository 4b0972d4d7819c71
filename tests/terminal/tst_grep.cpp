/*
 * Runs GrepCommand through the run helper and compares the printed lines, colour codes included,
 * with exact lists. A slot whose name ends in _data fills a table, and Qt Test calls the slot of
 * the same name once for every row. The first table covers options, colours and error messages.
 * The later ones check required_text on its own, then check that grep selects the same lines as a
 * plain regular expression tried on one line at a time.
 */
#include "terminal/commands/grep.h"
#include "terminal/commands/required_text.h"
#include "temp_tree.h"
#include "test_env.h"
#include "text_command_test.h"

#include <QApplication>
#include <QRegularExpression>

using text_command_test::run;
using text_command_test::words;

namespace {

// Terminal codes for bold red and for reset, kept as text so that a wrong or misplaced colour
// fails the comparison.
const QString R = QStringLiteral("\x1b[1;31m");
const QString E = QStringLiteral("\x1b[0m");

// An empty text still yields both codes, back to back. The rows for empty matches rely on this to
// show where such a match was found.
QString hit(const QString& text)
{
    return R + text + E;
}

// The colon follows the reset code, so it is expected in the default colour.
QString name(const QString& text)
{
    return QStringLiteral("\x1b[35m") + text + QStringLiteral("\x1b[0m:");
}

QString number(int n)
{
    return QStringLiteral("\x1b[32m") + QString::number(n) + QStringLiteral("\x1b[0m:");
}

} // namespace

// The tree is built with the test object and shared by the slots, so a changed fixture line shifts
// the counts and line numbers in many rows. abxd.txt has no final line end, and the first line of
// crlf.txt ends in a literal dollar sign.
class TestGrep : public QObject {
    Q_OBJECT

    TempTree m_tree{{
        {"log.txt", "error one\nok\nERROR two\nerror error\n"},
        {"other.txt", "nothing here\n"},
        {"short.txt", "ok\n"},
        {"abxd.txt", "abxd"},
        {"crlf.txt", "end$\r\nfoo end\r\n"},
        {"dir/", ""},
    }};

private Q_SLOTS:
    void selects_and_colours_lines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QVariant>("piped");
        QTest::addColumn<QStringList>("expected");
        // An invalid QVariant stands for no piped text. It differs from QVariant(QString()), used
        // further down, which is valid but holds an empty text.
        const QVariant none;
        QTest::newRow("every match coloured")
            << words("error log.txt") << none << QStringList{hit("error") + " one", hit("error") + ' ' + hit("error")};
        QTest::newRow("ignore case and numbers, one cluster")
            << words("-in error log.txt") << none
            << QStringList{number(1) + hit("error") + " one", number(3) + hit("ERROR") + " two",
                           number(4) + hit("error") + ' ' + hit("error")};
        QTest::newRow("long options") << words("--ignore-case --line-number two log.txt") << none
                                      << QStringList{number(3) + "ERROR " + hit("two")};
        QTest::newRow("inverted lines are not coloured") << words("-v error log.txt") << none
                                                         << QStringList{"ok", "ERROR two"};
        QTest::newRow("count of one input") << words("-c error log.txt") << none << QStringList{"2"};
        QTest::newRow("count with numbers prints only counts") << words("-cn error log.txt") << none
                                                               << QStringList{"2"};
        QTest::newRow("count of inverted selection") << words("-c -v error log.txt") << none << QStringList{"2"};
        // With two inputs a count carries the file name in plain text, without the codes name()
        // adds, and an input with no match still prints its 0.
        QTest::newRow("counts named, without colour")
            << words("--count error log.txt other.txt") << none << QStringList{"log.txt:2", "other.txt:0"};
        QTest::newRow("names with two inputs, numbers restart")
            << words("-n o log.txt short.txt") << none
            << QStringList{name("log.txt") + number(1) + "err" + hit("o") + "r " + hit("o") + "ne",
                           name("log.txt") + number(2) + hit("o") + "k",
                           name("log.txt") + number(3) + "ERROR tw" + hit("o"),
                           name("log.txt") + number(4) + "err" + hit("o") + "r err" + hit("o") + "r",
                           name("short.txt") + number(1) + hit("o") + "k"};
        // The dash counts as an input, so the names appear. Two of the three piped lines contain
        // k.
        QTest::newRow("dash is the piped text")
            << words("-c k - short.txt") << QVariant("k1\nx\nk2")
            << QStringList{"(standard input):2", "short.txt:1"};
        QTest::newRow("piped text has no name prefix") << words("-n k") << QVariant("x\fk")
                                                       << QStringList{number(2) + hit("k")};
        // In "ok" the empty pattern matches before o, before k and at the end, which makes three
        // empty hits.
        QTest::newRow("empty pattern selects everything")
            << QStringList{"", "short.txt"} << none << QStringList{hit("") + 'o' + hit("") + 'k' + hit("")};
        // In "abxd", x* matches empty at 0 and 1, takes x at 2, matches empty again at 3 right
        // after it, and once more at the end, 4.
        QTest::newRow("empty matches beside a real one")
            << words("x* abxd.txt") << none
            << QStringList{hit("") + 'a' + hit("") + 'b' + hit("x") + hit("") + 'd' + hit("")};
        // This character takes two UTF-16 units. Stepping one unit after an empty match would put
        // colour codes between its halves and break it.
        QTest::newRow("empty matches step over whole characters")
            << QStringList{"x*"} << QVariant(QStringLiteral("\U0001F600"))
            << QStringList{hit("") + QStringLiteral("\U0001F600") + hit("")};
        // The carriage return must be gone before matching, or $ would not match after "foo end".
        // The first line is left out because its literal dollar sign follows "end".
        QTest::newRow("dollar anchors before a cr lf line end") << words("end$ crlf.txt") << none
                                                                << QStringList{"foo " + hit("end")};
        QTest::newRow("unicode classes and case")
            << QStringList{"-i", "\\w+\u00e9"} << QVariant(QStringLiteral("CAF\u00c9 ok"))
            << QStringList{hit(QStringLiteral("CAF\u00c9")) + " ok"};
        QTest::newRow("-e has no effect") << words("-e error log.txt") << none
                                          << QStringList{hit("error") + " one", hit("error") + ' ' + hit("error")};
        // If -- were taken as the pattern, ok would be reported as a missing file.
        QTest::newRow("-- is an ignored option") << words("-- ok log.txt") << none << QStringList{hit("ok")};
        // The name prefix depends on how many files were named, not on how many could be read:
        // log.txt is the sole readable one and still gets it.
        QTest::newRow("missing and folder operands reported, the rest read")
            << words("two nope dir log.txt") << none
            << QStringList{"grep: nope: No such file or directory", "grep: dir: Is a directory",
                           name("log.txt") + "ERROR " + hit("two")};
        QTest::newRow("no input at all") << words("x") << none << QStringList();
        QTest::newRow("dash without piped text") << words("x -") << QVariant(QString()) << QStringList();
        QTest::newRow("usage") << words("-i -n") << none
                               << QStringList{"grep: usage: grep [OPTION]... PATTERNS [FILE]..."};
        // --version wins although --help stands before it.
        QTest::newRow("version anywhere") << words("x --help --version") << none
                                          << QStringList{"grep (Quillbarrow Terminal) 0.1.0"};
    }
    void selects_and_colours_lines()
    {
        QFETCH(QStringList, args);
        QFETCH(QVariant, piped);
        QFETCH(QStringList, expected);
        GrepCommand grep;
        QCOMPARE(run(grep, m_tree.root(), args, piped), expected);
    }

    // The missing file nope is not reported, so the pattern is checked before the files are
    // opened. The fixed prefix has 34 characters; asking for more than 40 makes sure that a reason
    // follows it.
    void bad_pattern_reads_nothing()
    {
        GrepCommand grep;
        const QStringList out = run(grep, m_tree.root(), words("(a log.txt nope"), QVariant("a"));
        QCOMPARE(out.size(), 1);
        QVERIFY2(out.first().startsWith("grep: invalid regular expression: ") && out.first().size() > 40,
                 qPrintable(out.first()));
    }

    // The expected text must occur in whatever the pattern matches. An empty result claims
    // nothing, so it is the answer for syntax the function does not work out, even where some
    // letters would be certain, as xy is after \p{L}.
    void required_text_is_certain_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("required");
        QTest::newRow("literal") << "zebra" << "zebra";
        QTest::newRow("between classes") << "\\d{3}-\\d{4}$" << "-";
        // b may be absent or repeated, so it splits the pattern into the runs "a" and "cd", and
        // the longer one is returned.
        QTest::newRow("quantified letter leaves the run") << "ab*cd" << "cd";
        QTest::newRow("optional letter") << "colou?r" << "colo";
        // The runs "x" and "b" are equally long, and the first is kept.
        QTest::newRow("counted letter") << "xa{2}b" << "x";
        QTest::newRow("escaped signs") << "x\\.y\\+" << "x.y+";
        QTest::newRow("around a group with alternatives") << "(foo|bar)bazz" << "bazz";
        // A bracket right after the opening one belongs to the class. Ending the class there would
        // make the bar look like an alternation and lose "xy".
        QTest::newRow("class with a bracket and a bar") << "[]|)]xy" << "xy";
        QTest::newRow("group with an escaped parenthesis") << "(a\\)b)cd" << "cd";
        QTest::newRow("word boundaries") << "\\bword\\b" << "word";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("alternation") << "foo|bar" << "";
        QTest::newRow("inline option") << "a(?i)bc" << "";
        QTest::newRow("scoped option") << "(?i:abc)d" << "";
        QTest::newRow("quoted text") << "\\Qa|b\\E" << "";
        // The verb ends the match successfully after "ab", so "cd" need not be in the text.
        QTest::newRow("verb") << "ab(*ACCEPT)cd" << "";
        QTest::newRow("property escape") << "\\p{L}xy" << "";
        QTest::newRow("reset start") << "a\\Kb" << "";
        QTest::newRow("unusual braces") << "a{,2}b" << "";
        QTest::newRow("comment") << "(?#x|y)ab" << "";
        QTest::newRow("posix class") << "[[:alpha:]]ab" << "";
    }
    void required_text_is_certain()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, required);
        QVERIFY(QRegularExpression(pattern).isValid());
        // A null and an empty QString compare equal, so the rows that expect "" pass either way.
        QCOMPARE(required_text(pattern, false), required);
        QCOMPARE(required_text(pattern, true), QString());
    }

    // Whatever shortcut grep takes, it selects exactly the lines that match
    // on their own, from a file and from piped text.
    void selects_exactly_the_matching_lines_data()
    {
        QTest::addColumn<QString>("pattern");
        for (const char* pattern : {"a", "ab", "-", "\\d{3}-\\d{4}$", "^b", "b$", "\\bcd", "a\\s+b", "[^x]*$",
                                    "x?y", "(?<=a)b", "a(?!\\s)", "caf\u00e9", "\ufffd", "", "\\x{41}", "(a|b)c",
                                    "\\s", "\\n", "b\\s*$", "[^x]a", "\\Ra", "\\Aa", "b\\z", "a\\Kb",
                                    "(?s)a.", "(?-m)^b$", "(?m)^a$", "^$", "$", "^", "a|^$"})
            QTest::newRow(pattern) << QString::fromUtf8(pattern);
    }
    void selects_exactly_the_matching_lines()
    {
        QFETCH(QString, pattern);
        const QStringList lines{"a", "b", "ab", "ba", "a b", "a\tb", "cd ab", "xcd", "123-4567", "-12", "b a",
                                QStringLiteral("caf\u00e9"), QStringLiteral("\ufffd"), "A", "", "ac", "xy", "y"};
        // The last listed line ends in CR LF. After it comes a line holding one byte that is not
        // valid UTF-8, which decodes to U+FFFD; the loop below adds that as the 19th line.
        QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8() + "\r\n\xff\n";
        TempTree tree{{{"f.txt", bytes}}};
        const QRegularExpression regex(pattern, QRegularExpression::UseUnicodePropertiesOption);
        int expected = 0;
        QStringList numbers;
        int number = 0;
        for (const QString& line : lines + QStringList{QStringLiteral("\ufffd")}) {
            ++number;
            if (regex.match(line).hasMatch()) {
                ++expected;
                numbers.append(QString::number(number));
            }
        }
        const int total = int(lines.size()) + 1;

        GrepCommand grep;
        QCOMPARE(run(grep, tree.root(), {"-c", pattern, "f.txt"}), QStringList{QString::number(expected)});
        QCOMPARE(run(grep, tree.root(), {"-vc", pattern, "f.txt"}), QStringList{QString::number(total - expected)});
        QStringList printed_numbers;
        // The number sits between the first m, which ends its colour code, and the next escape
        // character: "\x1b[32m7\x1b[0m:" gives "7".
        for (const QString& out : run(grep, tree.root(), {"-n", pattern, "f.txt"}))
            printed_numbers.append(out.section(QLatin1Char('m'), 1).section(QLatin1Char('\x1b'), 0, 0));
        QCOMPARE(printed_numbers, numbers);
        // Decoding turns the invalid byte into U+FFFD before grep sees it, so the piped text must
        // give the same counts as the file.
        const QVariant piped(QString::fromUtf8(bytes));
        QCOMPARE(run(grep, tree.root(), {"-c", pattern}, piped), QStringList{QString::number(expected)});
        QCOMPARE(run(grep, tree.root(), {"--count", "-v", pattern}, piped),
                 QStringList{QString::number(total - expected)});
    }

    // --help works after a pattern too, and the whole text comes back as one entry with line
    // breaks inside, not as one entry a line.
    void help_text()
    {
        GrepCommand grep;
        QCOMPARE(grep.description, QStringLiteral("Print lines that match patterns (v0.1.0)"));
        QCOMPARE(run(grep, m_tree.root(), words("error --help")),
                 QStringList{"Usage: grep [OPTION]... PATTERNS [FILE]...\nPrint lines that match patterns\n\n"
                             "Options:\n  -i, --ignore-case  ignore case distinctions\n"
                             "  -v, --invert-match select non-matching lines\n"
                             "  -n, --line-number  print line number with output lines\n"
                             "  -c, --count        print only a count of selected lines per file\n"
                             "  --version          output version information and exit\n"
                             "  --help             display this help and exit"});
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code has to be included
// after it.
DIRSCOPE_TEST_MAIN(TestGrep)
#include "tst_grep.moc"
