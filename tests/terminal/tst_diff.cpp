/*
 * Compares what diff prints with expected line lists, and checks the alignment beneath it against
 * a slower independent calculation. The table test gives each row a new DiffCommand and runs it on
 * a small file tree that the rows share, so an operand is a name relative to the tree's root. The
 * random test skips the command: it calls line_alignment::opcodes on integer lists, replays the
 * returned steps to rebuild the second list, and holds the number of kept elements against
 * lcs_length.
 */
#include "terminal/commands/diff.h"
#include "terminal/commands/line_alignment.h"
#include "temp_tree.h"
#include "test_env.h"
#include "text_command_test.h"

#include <QApplication>
#include <QRandomGenerator>

using line_alignment::Opcode;
using text_command_test::run;
using text_command_test::words;

namespace {

const QString G = QStringLiteral("\x1b[32m");
const QString R = QStringLiteral("\x1b[31m");
const QString E = QStringLiteral("\x1b[0m");

// Keys in changes are line numbers from 1; a key above count has no effect. numbered(3, {{2,
// "two"}}) gives 1, two and 3, each ended by a line feed.
QByteArray numbered(int count, const QMap<int, QByteArray>& changes = {})
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += changes.value(i, QByteArray::number(i)) + '\n';
    return text;
}

// Both ends are included, and the leading space is the mark of an unchanged line in a unified
// diff.
QStringList context(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines.append(' ' + QString::number(i));
    return lines;
}

// The length of the longest common subsequence, the plain quadratic way.
qsizetype lcs_length(const std::vector<int>& a, const std::vector<int>& b)
{
    // A cell holds the answer for the tails a[i..] and b[j..]. The extra last row and column stand
    // for an empty tail and keep their zeros.
    std::vector<std::vector<qsizetype>> table(a.size() + 1, std::vector<qsizetype>(b.size() + 1, 0));
    // Both loops run downwards because a cell reads row i + 1 and column j + 1. Testing before the
    // decrement stops the unsigned index after 0.
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            table[i][j] = a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
    return table[0][0];
}

} // namespace

class TestDiff : public QObject {
    Q_OBJECT

    TempTree m_tree{{
        {"a.txt", "x\ny\n"},
        {"a_copy.txt", "x\ny\n"},
        {"a_crlf.txt", "x\r\ny\r\n"},
        {"a_open.txt", "x\ny"},
        {"a_bom.txt", "\xEF\xBB\xBFx\ny\n"},
        {"plus.txt", "x\ny\n++z\n"},
        {"minus.txt", "x\ny\n--z\n"},
        {"empty.txt", ""},
        {"empty2.txt", ""},
        {"one_a.txt", "a\n"},
        {"twenty.txt", numbered(20)},
        {"twenty_5.txt", numbered(20, {{5, "five"}})},
        {"twenty_2_9.txt", numbered(20, {{2, "two"}, {9, "nine"}})},
        {"twenty_2_10.txt", numbered(20, {{2, "two"}, {10, "ten"}})},
        {"dir/", ""},
    }};

private Q_SLOTS:
    void prints_a_unified_diff_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected");
        const QStringList header{"--- a.txt", "+++ a_open.txt"};
        QTest::newRow("same lines") << "a.txt a_copy.txt" << QStringList();
        QTest::newRow("two empty files") << "empty.txt empty2.txt" << QStringList();
        QTest::newRow("a file with itself") << "a.txt a.txt" << QStringList();
        QTest::newRow("crlf against lf") << "a_crlf.txt a.txt" << QStringList();
        // Without its line feed the last y counts as changed, although both versions print alike;
        // CR LF against LF in the row above makes no difference.
        QTest::newRow("missing final line end")
            << "a.txt a_open.txt" << header + QStringList{"@@ -1,2 +1,2 @@", " x", R + "-y" + E, G + "+y" + E};
        // An empty side is written 0,0, and a count of one is left out: +1 and not +1,1.
        QTest::newRow("empty first file")
            << "empty.txt one_a.txt" << QStringList{"--- empty.txt", "+++ one_a.txt", "@@ -0,0 +1 @@", G + "+a" + E};
        // Three unchanged lines surround the change at 5: 5 - 3 = 2 to 5 + 3 = 8, seven lines,
        // hence 2,7.
        QTest::newRow("one changed line in the middle")
            << "twenty.txt twenty_5.txt"
            << QStringList{"--- twenty.txt", "+++ twenty_5.txt", "@@ -2,7 +2,7 @@"} + context(2, 4)
                   + QStringList{R + "-5" + E, G + "+five" + E} + context(6, 8);
        QTest::newRow("six unchanged lines between changes: one hunk")
            << "twenty.txt twenty_2_9.txt"
            << QStringList{"--- twenty.txt", "+++ twenty_2_9.txt", "@@ -1,12 +1,12 @@", " 1", R + "-2" + E,
                           G + "+two" + E}
                   + context(3, 8) + QStringList{R + "-9" + E, G + "+nine" + E} + context(10, 12);
        QTest::newRow("seven unchanged lines between changes: two hunks")
            << "twenty.txt twenty_2_10.txt"
            << QStringList{"--- twenty.txt", "+++ twenty_2_10.txt", "@@ -1,5 +1,5 @@", " 1", R + "-2" + E,
                           G + "+two" + E}
                   + context(3, 5) + QStringList{"@@ -7,7 +7,7 @@"} + context(7, 9)
                   + QStringList{R + "-10" + E, G + "+ten" + E} + context(11, 13);
        // Behind its + mark the added text ++z looks like the start of a +++ file header, and the
        // expected line carries no colour codes.
        QTest::newRow("a line starting ++ is not coloured")
            << "a.txt plus.txt" << QStringList{"--- a.txt", "+++ plus.txt", "@@ -1,2 +1,3 @@", " x", " y", "+++z"};
        QTest::newRow("a line starting -- is not coloured")
            << "minus.txt a.txt" << QStringList{"--- minus.txt", "+++ a.txt", "@@ -1,3 +1,2 @@", " x", " y", "---z"};
        QTest::newRow("byte-order mark makes a difference")
            << "a_bom.txt a.txt"
            << QStringList{"--- a_bom.txt", "+++ a.txt", "@@ -1,2 +1,2 @@", R + QStringLiteral("-\uFEFFx") + E,
                           G + "+x" + E, " y"};
        QTest::newRow("options dropped") << "-u a.txt -q --brief a_open.txt"
                                         << header + QStringList{"@@ -1,2 +1,2 @@", " x", R + "-y" + E, G + "+y" + E};
        QTest::newRow("dash dropped") << "- a.txt" << QStringList{"diff: missing operand after 'a.txt'"};
        QTest::newRow("no operand") << "" << QStringList{"diff: missing operand after ''"};
        QTest::newRow("three operands") << "a.txt b c" << QStringList{"diff: missing operand after 'a.txt'"};
        QTest::newRow("first missing") << "nope nope2" << QStringList{"diff: nope: No such file or directory"};
        QTest::newRow("second missing") << "a.txt nope2" << QStringList{"diff: nope2: No such file or directory"};
        QTest::newRow("folder") << "a.txt dir" << QStringList{"diff: error: dir: Is a directory"};
        QTest::newRow("version") << "--help a.txt --version" << QStringList{"diff (Quillbarrow Terminal) 0.1.0"};
        QTest::newRow("help") << "a.txt --help"
                              << QStringList{"Usage: diff [OPTION]... FILE1 FILE2\nCompare files line by line\n\n"
                                             "Options:\n  --version     output version information and exit\n"
                                             "  --help        display this help and exit"};
    }
    void prints_a_unified_diff()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        DiffCommand diff;
        // Piped text is never compared.
        QCOMPARE(run(diff, m_tree.root(), words(line), QVariant("x\ny\n")), expected);
    }

    // Random line lists over a small alphabet: the edit script must turn the
    // first list into the second and keep as many lines as any alignment can.
    void alignment_is_a_longest_one()
    {
        // The fixed seed gives the same lists in each run, so a failure can be repeated.
        QRandomGenerator random(7);
        for (int round = 0; round < 400; ++round) {
            std::vector<int> a(size_t(random.bounded(0, 30)));
            std::vector<int> b(size_t(random.bounded(0, 30)));
            // One to five values make many repeats, and thus many equally long alignments. b draws
            // from two more values than a, so some of its lines can have no partner.
            const int alphabet = random.bounded(1, 6);
            for (int& v : a)
                v = random.bounded(alphabet);
            for (int& v : b)
                v = random.bounded(alphabet + 2);
            const QList<Opcode> codes = line_alignment::opcodes(a, b);
            std::vector<int> rebuilt;
            qsizetype kept = 0;
            qsizetype a_at = 0;
            qsizetype b_at = 0;
            for (const Opcode& c : codes) {
                QCOMPARE(c.a_begin, a_at);
                QCOMPARE(c.b_begin, b_at);
                if (c.tag == Opcode::Tag::Equal) {
                    for (qsizetype i = 0; i < c.a_end - c.a_begin; ++i)
                        QCOMPARE(a[size_t(c.a_begin + i)], b[size_t(c.b_begin + i)]);
                    kept += c.a_end - c.a_begin;
                }
                // Copying from b is right for an Equal step too, since its lines were just found
                // the same in a; an empty b range adds nothing.
                rebuilt.insert(rebuilt.end(), b.begin() + c.b_begin, b.begin() + c.b_end);
                a_at = c.a_end;
                b_at = c.b_end;
            }
            QCOMPARE(a_at, qsizetype(a.size()));
            QCOMPARE(rebuilt, b);
            // No alignment can keep more than the longest common subsequence, so a poorer one
            // shows here as a smaller count.
            QCOMPARE(kept, lcs_length(a, b));
        }
    }
};

DIRSCOPE_TEST_MAIN(TestDiff)
#include "tst_diff.moc"
