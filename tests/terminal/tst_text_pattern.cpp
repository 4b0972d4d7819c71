/*
 * Tests pattern matching at two levels: TextPattern on its own, and the grep and sed commands
 * built on it. TextPattern is held against QRegularExpression as the reference, then against lines
 * long enough to exhaust the engine's small stack. The command tests run grep or sed over files in
 * a temporary tree and compare what they print, including the error lines that appear when tiny
 * limits leave a line undecided. Rows carry the command as a name, and the test body picks the
 * matching object from it.
 */
#include "terminal/commands/grep.h"
#include "terminal/commands/sed.h"
#include "terminal/commands/text_pattern.h"
#include "recording_session.h"
#include "temp_tree.h"
#include "test_env.h"
#include "text_command_test.h"

#include <QApplication>
#include <QRegularExpression>

#include <optional>

using text_command_test::run;

namespace {

// One line of "ab" 100,000 times: a repeated group over it needs more of
// the engine's stack than a plain match may take.
const QByteArray LONG_AB = QByteArray("ab").repeated(100000);

// Every match of `pattern` in `subject` with all its groups' spans, as
// "start-end" texts ("-1--1" for a group that took no part).
QStringList spans_of(TextPattern& pattern, const QString& subject)
{
    // The spans of one match follow each other, group 0 first. For "(a)|(b)" on "xaby" the list is
    // "1-2", "1-2", "-1--1" for the first match and "2-3", "-1--1", "2-3" for the second.
    QStringList spans;
    MatchWalk matches(pattern, subject);
    while (matches.next()) {
        for (int group = 0; group <= pattern.capture_count(); ++group)
            spans.append(QStringLiteral("%1-%2").arg(matches.start(group)).arg(matches.end(group)));
    }
    return spans;
}

// The reference side of the comparison: it has to emit the same texts in the same order as the
// overload above, or equal matches would compare as different.
QStringList spans_of(const QRegularExpression& pattern, const QString& subject)
{
    QStringList spans;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(subject);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        for (int group = 0; group <= pattern.captureCount(); ++group)
            spans.append(QStringLiteral("%1-%2").arg(match.capturedStart(group)).arg(match.capturedEnd(group)));
    }
    return spans;
}

// Limits so small that the repeated group over LONG_AB cannot be decided.
PatternLimits tiny_limits()
{
    // Only the memory limit is lowered; the other limits keep their defaults. 32 KiB is far less
    // than the 200,000 characters of LONG_AB.
    PatternLimits limits;
    limits.memory_bytes = 32 * 1024;
    return limits;
}

} // namespace

// The member tree is shared by the rows that only read ab.txt. Tests that let sed edit in place
// build a tree of their own, so no row sees another's changes.
class TestTextPattern : public QObject {
    Q_OBJECT

    TempTree m_tree{{
        {"ab.txt", LONG_AB + "\nxy\n"},
    }};

private Q_SLOTS:
    // Patterns read as QRegularExpression read them: the same matches, groups,
    // group names and faults.
    void reads_patterns_as_before_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("ignore_case");
        QTest::addColumn<QString>("subject");
        QTest::newRow("groups, one unset") << "(a)|(b)" << false << "xaby";
        QTest::newRow("named groups") << "(?<word>\\w+)-(?<num>\\d+)" << false << "ab-12 cd-34";
        // The expected walk is 0-0, 1-3, 3-3, 4-4: an empty match moves the search on by one
        // character, while a non-empty one may be followed by an empty match at its very end.
        QTest::newRow("empty matches step by character") << "x*" << false << "axxb";
        QTest::newRow("empty match after a match") << "a|" << false << "baab";
        // The emoji takes two UTF-16 units, so the empty matches lie at 0, 1, 3 and 4. A match at
        // 2 would split the pair.
        QTest::newRow("empty matches step over a surrogate pair") << "" << false << QString::fromUtf8("a\U0001F600b");
        QTest::newRow("empty matches keep CRLF whole") << "(*CRLF)(?m)$" << false << "a\r\nb\r\n";
        QTest::newRow("Unicode digits and words") << "\\d+|\\w+" << false << QString::fromUtf8("\u0663\u0664 caf\u00e9");
        QTest::newRow("ignore case beyond ASCII") << "stra\u00dfe|\u00e4" << true << QString::fromUtf8("STRA\u00dfE \u00c4");
        QTest::newRow("anchors") << "^ab|ab$" << false << "abxab";
        QTest::newRow("lookbehind across the previous match") << "(?<=a)b" << false << "abab";
        QTest::newRow("backreference") << "(\\w)\\1" << false << "aabbcd";
        QTest::newRow("empty subject") << "^$" << false << "";
        QTest::newRow("no match") << "z" << false << "abc";
        // This row and the two after it are invalid patterns; they take the early return in the
        // test body, where fault text and offset are compared instead of matches.
        QTest::newRow("missing parenthesis") << "(ab" << false << "ab";
        QTest::newRow("bad repeat") << "a{2,1}" << false << "aa";
        QTest::newRow("unknown group name") << "\\k<nope>" << false << "x";
    }

    void reads_patterns_as_before()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, ignore_case);
        QFETCH(QString, subject);
        // Without this option the reference's \d and \w would match ASCII only, and the row with
        // Arabic digits and an accented letter would disagree.
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (ignore_case)
            options |= QRegularExpression::CaseInsensitiveOption;
        const QRegularExpression reference(pattern, options);
        TextPattern ours(pattern, ignore_case);
        QCOMPARE(ours.is_valid(), reference.isValid());
        // An invalid pattern has no groups or matches to compare, so the test ends once both sides
        // report the same fault at the same offset.
        if (!reference.isValid()) {
            QCOMPARE(ours.error_text(), reference.errorString());
            QCOMPARE(ours.error_offset(), reference.patternErrorOffset());
            return;
        }
        QCOMPARE(ours.capture_count(), reference.captureCount());
        QCOMPARE(ours.capture_names(), reference.namedCaptureGroups());
        // The yes-or-no answer and the full walk are separate entry points, so each is compared
        // with the reference.
        QCOMPARE(ours.matches(subject), reference.match(subject).hasMatch());
        QCOMPARE(spans_of(ours, subject), spans_of(reference, subject));
    }

    // A match that runs out of the small stack is run again on larger
    // ones; only one that still cannot be decided is reported, never taken
    // for "no match".
    void decides_or_reports_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("tiny");
        QTest::addColumn<QVariant>("expected");  // a bool, or the reason given
        const QString ab = QString::fromLatin1(LONG_AB);
        QTest::newRow("long line matches") << "(a|b)+$" << ab << false << QVariant(true);
        // A plain "no" has to stay distinct from "could not decide": here the engine has to work
        // through the long line and still answer false.
        QTest::newRow("long line does not match") << "(a|b)+c" << ab << false << QVariant(false);
        QTest::newRow("stack kept within the limits")
            << "([ab])+$" << ab << true << QVariant("the pattern engine gave up: JIT stack limit reached");
        // The 30 letters can be shared out between the two nested repeats in 2^29 ways, and the
        // final b makes each of them fail. This row therefore ends at the match limit under
        // default limits, not at the stack limit.
        QTest::newRow("runaway backtracking")
            << "(a+)+$" << QString(30, QLatin1Char('a')) + QLatin1Char('b') << false
            << QVariant("the pattern engine gave up: match limit exceeded");
    }

    void decides_or_reports()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, subject);
        QFETCH(bool, tiny);
        QFETCH(QVariant, expected);
        // The optional creates the limits only for rows that ask for them, and keeps them alive
        // until the function returns, so they cover both the construction of the pattern and the
        // match.
        std::optional<ScopedPatternLimits> limits;
        if (tiny)
            limits.emplace(tiny_limits());
        TextPattern text_pattern(pattern, false);
        // Holds either the bool answer or the reason text, so one comparison covers both outcomes.
        // A row expecting false fails if the engine gave up instead.
        QVariant result;
        try {
            result = text_pattern.matches(subject);
        } catch (const PatternGaveUp& gave_up) {
            result = gave_up.reason;
        }
        QCOMPARE(result, expected);
    }

    // Every command that matches patterns finds the match a plain match
    // stops short of, as GNU grep -E and sed -E do.
    void commands_decide_long_lines_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected");
        const QString ab = QString::fromLatin1(LONG_AB);
        const QString coloured = QStringLiteral("\x1b[1;31m") + ab + QStringLiteral("\x1b[0m");
        // Each pattern matches the whole first line and nothing in "xy". That is why -c counts 1,
        // -v prints only "xy", and sed with or without g writes a single END.
        for (const char* pattern : {"(ab)+$", "(a|b)+$", "^(ab)*$"}) {
            const QString p = QString::fromLatin1(pattern);
            QTest::addRow("grep -c %s", pattern) << "grep" << QStringList{"-c", p, "ab.txt"} << QStringList{"1"};
            QTest::addRow("grep -v %s", pattern) << "grep" << QStringList{"-v", p, "ab.txt"} << QStringList{"xy"};
            QTest::addRow("grep %s", pattern) << "grep" << QStringList{p, "ab.txt"} << QStringList{coloured};
            QTest::addRow("sed s %s", pattern)
                << "sed" << QStringList{"s/" + p + "/END/", "ab.txt"} << QStringList{"END\nxy"};
            QTest::addRow("sed s///g %s", pattern)
                << "sed" << QStringList{"s/" + p + "/END/g", "ab.txt"} << QStringList{"END\nxy"};
        }
    }

    void commands_decide_long_lines()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        GrepCommand grep;
        SedCommand sed;
        // The two arms of the conditional have unrelated types, so one is cast to the common base
        // and the other converts to it. The reference lets the same call run either command.
        Command& chosen = command == QLatin1String("grep") ? static_cast<Command&>(grep) : sed;
        QCOMPARE(run(chosen, m_tree.root(), args), expected);
    }

    // A look-ahead followed by an optional item, which the engine's start-up
    // optimisation dropped before 10.45, is found, and so is an alternative
    // that matches nothing followed by a repeat, which its compiled matcher
    // dropped before 10.43. The answers are Perl's, also where (*COMMIT) or
    // (*SKIP) makes them depend on where matching starts.
    void commands_find_what_older_engines_missed_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("file"); // checked afterwards, when not empty
        QTest::addColumn<QByteArray>("content");
        const auto hit = [](const QString& text) {
            return QStringLiteral("\x1b[1;31m") + text + QStringLiteral("\x1b[0m");
        };
        // The last two parameters default to empty, so only a row that edits a file in place has
        // to give a file name and its expected content.
        const auto add = [](const char* row, const char* command, const QStringList& args, const QStringList& expected,
                            const QString& file = QString(), const QByteArray& content = QByteArray()) {
            QTest::newRow(row) << QString::fromLatin1(command) << args << expected << file << content;
        };
        // The optional item here is an escape character, which the file lacks. s.txt holds a small
        // and a capital sharp s on separate lines, so the case-sensitive search finds one line and
        // -i finds both.
        const QString sharp_s = QStringLiteral("(?=\u00df)\\e?\u00df");
        add("grep -c (?=a)x?a", "grep", {"-c", "(?=a)x?a", "t.txt"}, {"1"});
        add("grep -c (?=He)x?H", "grep", {"-c", "(?=He)x?H", "t.txt"}, {"1"});
        add("grep -c (?=a)(?:x|)a", "grep", {"-c", "(?=a)(?:x|)a", "t.txt"}, {"1"});
        add("grep -c (?=b)x?b", "grep", {"-c", "(?=b)x?b", "cb.txt"}, {"1"});
        add("grep -c, the look-ahead as a word", "grep", {"-c", "(*pla:f)x?f", "t.txt"}, {"1"});
        add("grep, the match coloured", "grep", {"(?=He)x?H", "t.txt"}, {hit("H") + "ello"});
        add("grep -i, the match coloured", "grep", {"-i", "(?=he)x?h", "t.txt"}, {hit("H") + "ello"});
        add("grep sharp s", "grep", {sharp_s, "s.txt"}, {hit(QStringLiteral("\u00df"))});
        add("grep -ic sharp s and capital sharp s", "grep", {"-ic", sharp_s, "s.txt"}, {"2"});
        // An attempt starting at the c would pass (*COMMIT), fail the look-ahead and give up on
        // the whole line. The count of 1 needs matching to start at the b.
        add("grep -c (*COMMIT) before a look-ahead", "grep", {"-c", "(*COMMIT)(?=b)b", "cb.txt"}, {"1"});
        add("grep -c (*COMMIT) after the look-ahead", "grep", {"-c", "(?=a)x?a(*COMMIT)", "ab3.txt"}, {"3"});
        add("grep, (*COMMIT) between", "grep", {"(?=a)x?(*COMMIT)a", "ab3.txt"},
            {hit("a") + "b", "x" + hit("a") + "b", "zz" + hit("a") + "b"});
        add("grep -i, (*COMMIT)", "grep", {"-i", "(?=A)x?a(*COMMIT)", "ab3.txt"},
            {hit("a") + "b", "x" + hit("a") + "b", "zz" + hit("a") + "b"});
        add("grep -v, (*COMMIT)", "grep", {"-v", "(*pla:a)(*COMMIT)x?a", "t.txt"}, {"Hello", "foo"});
        add("grep -c (*SKIP)", "grep", {"-c", "(?=a)x?a(*SKIP)", "ab3.txt"}, {"3"});
        // The same dependence on the starting point: from the x, (*COMMIT) would end the search
        // before "aba" is reached. The second line, "aab", does not contain "aba" and is not
        // printed.
        add("grep, (*COMMIT) before the first letter", "grep", {"(*COMMIT)(?!b)aba", "aba.txt"}, {"x" + hit("aba")});
        add("sed s, (*COMMIT)", "sed", {"s/(?=a)x?a(*COMMIT)/X/", "ab3.txt"}, {"Xb\nxXb\nzzXb"});
        // With g each a is replaced by its own match: "xaba" has them at 1 and 3 and becomes
        // "xXbX", "aab" has them at 0 and 1 and becomes "XXb".
        add("sed s///g, (*COMMIT)", "sed", {"s/(*positive_lookahead:a)(?:|x)(*COMMIT)a/X/g", "aba.txt"},
            {"xXbX\nXXb"});
        add("sed s///I, (*COMMIT)", "sed", {"s/(?=A)x?a(*COMMIT)/X/I", "ab3.txt"}, {"Xb\nxXb\nzzXb"});
        add("sed s", "sed", {"s/(?=f)x?f/F/", "t.txt"}, {"ab\nHello\nFoo"});
        add("sed s///g", "sed", {"s/(?=e)x?e/E/g", "t.txt"}, {"ab\nHEllo\nfoo"});
        add("sed s///I", "sed", {"s/" + sharp_s + "/ss/I", "s.txt"}, {"ss\nss"});
        // An in-place edit prints nothing, so the expected output is empty and the result is
        // checked in the file itself.
        add("sed -i", "sed", {"-i", "s/(?=f)x?f/F/", "t.txt"}, {}, "t.txt", "ab\nHello\nFoo\n");
        // An alternative that matches nothing, then a repeat.
        add("grep -c (?:a|)a*a", "grep", {"-c", "(?:a|)a*a", "t.txt"}, {"1"});
        add("grep -c (?:x|^)x*f", "grep", {"-c", "(?:x|^)x*f", "t.txt"}, {"1"});
        add("grep -c (?:x|\\b)x*H", "grep", {"-c", "(?:x|\\b)x*H", "t.txt"}, {"1"});
        add("grep -c (1|)b*1", "grep", {"-c", "(1|)b*1", "one.txt"}, {"1"});
        // The repeat is greedy, so both letters of "foo" go into one match and give "f0", while
        // "Hello" loses only its last letter.
        add("sed s, an empty alternative", "sed", {"s/(?:o|)o*o/0/", "t.txt"}, {"ab\nHell0\nf0"});
    }

    void commands_find_what_older_engines_missed()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        // The tree is built anew for each row because the sed -i row rewrites t.txt, which many
        // other rows read.
        TempTree tree{{
            {"t.txt", "ab\nHello\nfoo\n"},
            {"cb.txt", "cb\n"},
            {"s.txt", "\xc3\x9f\n\xe1\xba\x9e\n"},
            {"one.txt", "1\n"},
            {"ab3.txt", "ab\nxab\nzzab\n"},
            {"aba.txt", "xaba\naab\n"},
        }};
        GrepCommand grep;
        SedCommand sed;
        Command& chosen = command == QLatin1String("grep") ? static_cast<Command&>(grep) : sed;
        QCOMPARE(run(chosen, tree.root(), args), expected);
        if (!file.isEmpty())
            QCOMPARE(tree.read_file(file), content);
    }

    // A line the engine cannot decide is an error line naming the command
    // and the line; the input stops there, so no wrong count follows, and
    // a file edited in place stays as it was.
    void commands_report_undecided_lines_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QVariant>("piped");
        QTest::addColumn<QStringList>("expected");
        const QString reason = QStringLiteral("the pattern engine gave up: JIT stack limit reached");
        // The undecidable line sits between two short ones. This fixes the reported number at 2
        // and shows whether anything after it was still processed.
        const QString late = QString::fromLatin1("xy\n" + LONG_AB + "\nxy\n");
        // No count is printed for late.txt, yet the next file is still searched and gets its own
        // count of 0.
        QTest::newRow("grep -c") << "grep" << QStringList{"-c", "(ab)+$", "late.txt", "short.txt"} << QVariant()
                                 << QStringList{"grep: late.txt: line 2: " + reason, "short.txt:0"};
        // The "xy" before the long line is printed as usual; the one after it must not appear.
        QTest::newRow("grep -v") << "grep" << QStringList{"-v", "(ab)+$", "late.txt"} << QVariant()
                                 << QStringList{"xy", "grep: late.txt: line 2: " + reason};
        QTest::newRow("grep piped") << "grep" << QStringList{"-c", "([ab])+$"} << QVariant(late)
                                    << QStringList{"grep: (standard input): line 2: " + reason};
        // Unlike grep -v, sed shows nothing of the file, not even the first line that it could
        // decide.
        QTest::newRow("sed s") << "sed" << QStringList{"s/(ab)+$/END/", "late.txt"} << QVariant()
                               << QStringList{"sed: error processing late.txt: line 2: " + reason};
        QTest::newRow("sed s///g piped") << "sed" << QStringList{"s/^(ab)*$/END/g"} << QVariant(late)
                                         << QStringList{"sed: line 2: " + reason};
        QTest::newRow("sed -i") << "sed" << QStringList{"-i", "s/(ab)+$/END/", "late.txt"} << QVariant()
                                << QStringList{"sed: error processing late.txt: line 2: " + reason};
    }

    void commands_report_undecided_lines()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, args);
        QFETCH(QVariant, piped);
        QFETCH(QStringList, expected);
        const QByteArray late = "xy\n" + LONG_AB + "\nxy\n";
        TempTree tree{{{"late.txt", late}, {"short.txt", "x\n"}}};
        // The limits must be in force before the command runs and stay so until it has returned;
        // the scoped object lives to the end of the function.
        const ScopedPatternLimits limits(tiny_limits());
        GrepCommand grep;
        SedCommand sed;
        Command& chosen = command == QLatin1String("grep") ? static_cast<Command&>(grep) : sed;
        QCOMPARE(run(chosen, tree.root(), args, piped), expected);
        // Checked for every row, not just for sed -i: none of these commands may alter the file
        // when a line stays undecided.
        QCOMPARE(tree.read_file("late.txt"), late);
    }
};

DIRSCOPE_TEST_MAIN(TestTextPattern)
#include "tst_text_pattern.moc"
