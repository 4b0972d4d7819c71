/*
 * Runs the sort command on a small temporary tree or on piped text and compares the returned lines
 * with the expected ones. Most cases are rows of one table that fixes the exact output order,
 * including ties, error messages and help text. A second table covers unique output whose order is
 * left open, so that test sorts the result itself before comparing.
 */
#include "terminal/commands/sort.h"
#include "temp_tree.h"
#include "test_env.h"
#include "text_command_test.h"

#include <QApplication>

using text_command_test::run;
using text_command_test::words;

// The tree is shared by all rows, so none may change it. Its files carry the awkward input:
// two.txt mixes a CRLF with a last line that has no line break, and points.txt starts with a byte
// that isn't valid UTF-8.
class TestSort : public QObject {
    Q_OBJECT

    TempTree m_tree{{
        {"one.txt", "b\nd\n"},
        {"two.txt", "c\r\na"},
        {"points.txt", "\xff\nz\n\xF0\x9F\x98\x80\n\xEF\xBF\xBE\n"},
        {"empty.txt", ""},
        {"dir/", ""},
    }};

private Q_SLOTS:
    void sorts_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QVariant>("piped");
        QTest::addColumn<QStringList>("expected");
        // An invalid QVariant means nothing is piped, which differs from piping an empty string.
        const QVariant none;
        QTest::newRow("code point order") << words("") << QVariant("a\nB\n9\n10") << QStringList{"10", "9", "B", "a"};
        // x and y count as 0, so they tie with "0" and the three stay in input order after -1.
        QTest::newRow("numeric, no number is 0 and keeps its place")
            << words("-n") << QVariant("x\n-1\n0\ny") << QStringList{"-1", "x", "0", "y"};
        // A leading plus isn't read as a number, or +5 would follow 3.14abc. The exponent is
        // ignored, so 1e3 sorts before 2. The Arabic-Indic digit counts as 3, and 400 nines,
        // beyond the range of a double, must still come last.
        QTest::newRow("numeric keys") << words("--numeric-sort")
                                      << QVariant("  7\n3.14abc\n+5\n.5\n1e3\n\u0663\n2.\n" + QString(400, u'9') + "\n")
                                      << QStringList{"+5", ".5", "1e3", "2.", QStringLiteral("\u0663"), "3.14abc",
                                                     "  7", QString(400, u'9')};
        // Flipping the ascending result -1, b, a, 2, 10 would give a before b; the comparison has
        // to be reversed instead, keeping the tied b and a in input order.
        QTest::newRow("reverse keeps ties in input order") << words("-rn") << QVariant("b\n10\na\n-1\n2")
                                                           << QStringList{"10", "2", "b", "a", "-1"};
        QTest::newRow("reverse text") << words("--reverse") << QVariant("a\nc\nb") << QStringList{"c", "b", "a"};
        // Folding goes to lower case: "_" (0x5F) sorts before "a" (0x61), whereas upper-case keys
        // would put it after the letters.
        QTest::newRow("fold case") << words("-f") << QVariant("cherry\nBanana\napple\n_\nA")
                                   << QStringList{"_", "A", "apple", "Banana", "cherry"};
        QTest::newRow("no folding") << words("") << QVariant("cherry\nBanana\napple\n_\nA")
                                    << QStringList{"A", "Banana", "_", "apple", "cherry"};
        // U+0130 lowers to "i" plus a combining dot, so it lands after "i" and before "j". A
        // mapping to bare "i" would tie and leave it ahead of "i".
        QTest::newRow("fold with the full lower-case mapping")
            << words("--ignore-case") << QVariant(QStringLiteral("j\n\u0130\ni"))
            << QStringList{"i", QStringLiteral("\u0130"), "j"};
        QTest::newRow("unique drops exact repeats") << words("-u") << QVariant("b\na\nb\na\n\n")
                                                    << QStringList{"", "a", "b"};
        // Read as single letters, of which n, r and u take effect: numeric, reversed, unique gives
        // 10, 2.
        QTest::newRow("a single-dash word is letters") << words("-numeric") << QVariant("2\n10\n2")
                                                       << QStringList{"10", "2"};
        // The emoji's first UTF-16 unit is 0xD83D, which would put it before U+FFFD if units were
        // compared. The invalid byte is read as U+FFFD.
        QTest::newRow("by code point, not by utf-16 unit") << words("points.txt") << none
                                                           << QStringList{"z", QStringLiteral("\uFFFD"),
                                                                          QStringLiteral("\uFFFE"),
                                                                          QStringLiteral("\U0001F600")};
        // Named files win over piped text, which is left out entirely.
        QTest::newRow("files sorted together, line ends ignored")
            << words("one.txt two.txt") << QVariant("piped") << QStringList{"a", "b", "c", "d"};
        // "-" is looked up as a file name here, not taken as standard input. Messages follow
        // argument order.
        QTest::newRow("messages first, the rest still sorted")
            << words("one.txt nope dir - empty.txt two.txt") << none
            << QStringList{"sort: cannot read: nope: No such file or directory", "sort: read failed: dir: Is a directory",
                           "sort: cannot read: -: No such file or directory", "a", "b", "c", "d"};
        QTest::newRow("unknown options ignored") << words("-k2 --key=2 -- -t") << QVariant("b\na")
                                                 << QStringList{"a", "b"};
        // The literal is split because "a" is a hex digit and would otherwise join the \x1e
        // escape.
        QTest::newRow("piped text cut at every line break") << words("") << QVariant("b\x1e" "a") << QStringList{"a", "b"};
        QTest::newRow("nothing to read") << words("-n") << none << QStringList();
        QTest::newRow("empty piped text") << words("") << QVariant(QString()) << QStringList();
        // Version wins even when help is asked for first.
        QTest::newRow("version") << words("--help -n --version") << none << QStringList{"sort (Quillbarrow Terminal) 0.1.0"};
        // Help comes back as one element with line breaks inside, not one element per line.
        QTest::newRow("help")
            << words("--help") << none
            << QStringList{"Usage: sort [OPTION]... [FILE]...\nSort lines of text files\n\nOptions:\n"
                           "  -r, --reverse         reverse the result of comparisons\n"
                           "  -n, --numeric-sort    compare according to string numerical value\n"
                           "  -f, --ignore-case     fold lower case to upper case characters\n"
                           "  -u, --unique          output only the first of an equal run\n"
                           "  --version             output version information and exit\n"
                           "  --help                display this help and exit"};
    }
    void sorts()
    {
        QFETCH(QStringList, args);
        QFETCH(QVariant, piped);
        QFETCH(QStringList, expected);
        SortCommand sort;
        QCOMPARE(run(sort, m_tree.root(), args, piped), expected);
    }

    // Lines that differ but have equal keys may come in any order after -u.
    void unique_compares_whole_lines_not_keys_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("piped");
        QTest::addColumn<QStringList>("expected");
        // A and a share a folded key but differ as lines, so both stay; only the second A is
        // dropped.
        QTest::newRow("case") << "-uf" << "A\na\nA" << QStringList{"A", "a"};
        QTest::newRow("numbers") << "-un" << "1\n1.0\n1" << QStringList{"1", "1.0"};
    }
    void unique_compares_whole_lines_not_keys()
    {
        QFETCH(QString, options);
        QFETCH(QString, piped);
        QFETCH(QStringList, expected);
        SortCommand sort;
        QStringList out = run(sort, m_tree.root(), {options}, piped);
        // Puts the result in a fixed order, so the expected lists must be written in plain QString
        // order, such as "1" before "1.0".
        out.sort();
        QCOMPARE(out, expected);
    }
};

DIRSCOPE_TEST_MAIN(TestSort)
#include "tst_sort.moc"
