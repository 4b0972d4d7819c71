/*
 * Tests how uniq groups neighbouring lines, read from a file or from piped text, and how its
 * options select and count the groups. Each row runs the command in a new session over a shared
 * tree of small files. Because uniq may print several lines with one call, neither side is
 * compared call by call: the actual output and the expected lines are both turned into the text a
 * following pipe stage would read. A last test checks that further operands are not written to.
 */
#include "terminal/commands/uniq.h"
#include "temp_tree.h"
#include "test_env.h"
#include "recording_session.h"
#include "text_command_test.h"

#include <QApplication>

using text_command_test::words;

// The rows only read these files. In bom.txt the literal is split after the byte order mark
// because a hexadecimal escape takes every hex digit that follows, and the letter a would be
// swallowed by it.
class TestUniq : public QObject {
    Q_OBJECT

    TempTree m_tree{{
        {"crlf.txt", "a\r\na\r\nb"},
        {"ff.txt", "a\fb\na\fb\n"},
        {"bom.txt", "\xEF\xBB\xBF" "a\na\n"},
        {"empty.txt", ""},
        // Two different undecodable bytes, each read as U+FFFD.
        {"bad.txt", "\xff\n\xfe\n"},
        {"case.txt", "Apple\nAPPLE\napple\nb\n"},
        {"dir/", ""},
    }};

    // What uniq printed, as the next pipe stage would read it (it may print
    // several lines with one call).
    QString printed(UniqCommand& uniq, const QStringList& args, const QVariant& piped = {}) const
    {
        RecordingSession session(m_tree.root());
        // An invalid QVariant means that nothing is piped in, while a valid one holding an empty
        // text means an empty pipe. Both cases have rows of their own.
        if (piped.isValid())
            session.set_stdin(piped.toString());
        uniq.execute(session, args);
        return session.piped();
    }

    // `lines` as the next pipe stage would read them.
    static QString as_piped(const QStringList& lines)
    {
        // Going through the capture class lets it decide how lines are joined, so the expected
        // text does not depend on joining rules repeated here.
        session_rules::CapturedOutput capture;
        for (const QString& line : lines)
            capture.line(line);
        return capture.take_joined();
    }

private Q_SLOTS:
    void collapses_adjacent_lines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QVariant>("piped");
        QTest::addColumn<QStringList>("expected");
        const QVariant none;
        const QVariant aab("a\na\nb\n");
        // The last a is not next to the first two, so it forms a group of its own and is printed
        // again.
        QTest::newRow("only neighbours group") << words("") << QVariant("a\na\nb\na") << QStringList{"a", "b", "a"};
        // The count is right-aligned in seven columns and followed by one blank.
        QTest::newRow("counts") << words("-c") << aab << QStringList{"      2 a", "      1 b"};
        QTest::newRow("repeated") << words("-d") << aab << QStringList{"a"};
        QTest::newRow("unique") << words("--unique") << aab << QStringList{"b"};
        // Given together, the two options do not cancel out: repeated and single groups are both
        // printed, each once.
        QTest::newRow("both") << words("-d -u") << aab << QStringList{"a", "b"};
        QTest::newRow("both clustered") << words("-du") << aab << QStringList{"a", "b"};
        QTest::newRow("repeated with counts") << words("-dc") << aab << QStringList{"      2 a"};
        QTest::newRow("ignore case, first line stands for the group")
            << words("-i") << QVariant("Apple\nAPPLE\napple") << QStringList{"Apple"};
        QTest::newRow("ignore case with counts") << words("-ic") << QVariant("Apple\nAPPLE\napple")
                                                 << QStringList{"      3 Apple"};
        // Lower-casing leaves the sharp s as it is and turns SS into ss, so the lines differ; full
        // case folding would make them equal.
        QTest::newRow("lower-casing is not case folding")
            << words("--ignore-case") << QVariant(QStringLiteral("\u00df\nSS")) << QStringList{QStringLiteral("\u00df"), "SS"};
        QTest::newRow("empty lines group") << words("--count") << QVariant("\n\na")
                                           << QStringList{"      2 ", "      1 a"};
        QTest::newRow("a lone empty line") << words("-c") << QVariant("\n") << QStringList{"      1 "};
        QTest::newRow("empty last line") << words("") << QVariant("a\n\n") << QStringList{"a", ""};
        QTest::newRow("ignore case in a file") << words("-ic case.txt") << none
                                               << QStringList{"      3 Apple", "      1 b"};
        // The bytes 0xff and 0xfe differ in the file, but each is read as U+FFFD, so the two lines
        // compare as equal.
        QTest::newRow("invalid bytes are one line") << words("bad.txt") << none << QStringList{QStringLiteral("\uFFFD")};
        // In piped text a form feed ends a line, which gives two equal lines here. In a file, as
        // the next row shows, it stays inside the line.
        QTest::newRow("piped form feed splits") << words("") << QVariant("a\fa") << QStringList{"a"};
        QTest::newRow("file form feed stays") << words("ff.txt") << none << QStringList{"a\fb"};
        QTest::newRow("crlf like lf") << words("-c crlf.txt") << none << QStringList{"      2 a", "      1 b"};
        // The mark is kept as part of the first line, so that line differs from the plain a below
        // it.
        QTest::newRow("bom belongs to the first line") << words("bom.txt") << none
                                                       << QStringList{QStringLiteral("\uFEFFa"), "a"};
        // "--" does not end the options here: what follows it is still taken as an unknown option
        // and not as a file name.
        QTest::newRow("unknown options ignored") << words("-- -f1 --skip-fields=1") << aab << QStringList{"a", "b"};
        QTest::newRow("piped text ignored with a file") << words("empty.txt") << aab << QStringList();
        // The failing first operand ends the run: neither the second operand nor the piped text is
        // read in its place.
        QTest::newRow("missing file") << words("-c nope crlf.txt") << aab
                                      << QStringList{"uniq: nope: No such file or directory"};
        QTest::newRow("dash is a file name") << words("-") << aab << QStringList{"uniq: -: No such file or directory"};
        QTest::newRow("folder") << words("dir") << none << QStringList{"uniq: dir: Is a directory"};
        QTest::newRow("nothing to read") << words("-c") << none << QStringList();
        // An empty pipe holds no line at all, unlike the lone line end above, which counts as one
        // empty line.
        QTest::newRow("empty piped text") << words("") << QVariant(QString()) << QStringList();
        QTest::newRow("version") << words("--help --version") << none << QStringList{"uniq (Quillbarrow Terminal) 0.1.0"};
        QTest::newRow("help")
            << words("-c --help") << none
            << QStringList{"Usage: uniq [OPTION]... [INPUT [OUTPUT]]\nReport or omit repeated lines\n\nOptions:\n"
                           "  -c, --count           prefix lines by the number of occurrences\n"
                           "  -d, --repeated        only print duplicate lines, one for each group\n"
                           "  -u, --unique          only print unique lines\n"
                           "  -i, --ignore-case     ignore differences in case when comparing\n"
                           "  --version             output version information and exit\n"
                           "  --help                display this help and exit"};
    }
    void collapses_adjacent_lines()
    {
        QFETCH(QStringList, args);
        QFETCH(QVariant, piped);
        QFETCH(QStringList, expected);
        UniqCommand uniq;
        QCOMPARE(printed(uniq, args, piped), as_piped(expected));
    }

    void output_operand_is_never_written()
    {
        UniqCommand uniq;
        // Only the first operand is read. The other two names do not exist, yet they cause no
        // error line, and neither may have been created afterwards.
        QCOMPARE(printed(uniq, words("crlf.txt out.txt more.txt")), as_piped({"a", "b"}));
        QVERIFY(!m_tree.exists("out.txt"));
        QVERIFY(!m_tree.exists("more.txt"));
    }
};

DIRSCOPE_TEST_MAIN(TestUniq)
#include "tst_uniq.moc"
