#include "temp_tree.h"
#include "termrun_client.h"
#include "test_env.h"

#include <QApplication>

// The text commands as typed into a real session: screen layout, pipes,
// redirection and quoting, each line run with echo off.
class TestTextCommandLines : public QObject {
    Q_OBJECT

    const QList<TempTree::Entry> m_files{
        {"a.txt", "one\ntwo\n"},
        {"b.txt", "one\nthree"},
        {"blank.txt", "l1\n\nl3\n"},
        {"notes.txt", "x\nerror one\nok\nerror two\n"},
        {"dup.txt", "a\na\nb\n"},
        {"unsorted.txt", "c\r\nb\r\na\r\n"},
    };

private Q_SLOTS:
    void screen_shows_one_line_per_output_line_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("screen");
        QTest::newRow("cat") << QStringList{"cat a.txt"} << "one\ntwo\n";
        QTest::newRow("empty lines kept") << QStringList{"cat -n blank.txt"} << "     1  l1\n     2  \n     3  l3\n";
        QTest::newRow("the pipeline of the overview")
            << QStringList{"cat notes.txt | grep -n error"} << "2:error one\n4:error two\n";
        QTest::newRow("names before lines of several files")
            << QStringList{"grep one a.txt notes.txt"} << "a.txt:one\nnotes.txt:error one\n";
        QTest::newRow("quoted pattern with a blank") << QStringList{"grep \"error one\" notes.txt"} << "error one\n";
        QTest::newRow("piped text has no final line end") << QStringList{"cat a.txt | wc -l"} << "   1 \n";
        QTest::newRow("head of piped text") << QStringList{"cat notes.txt | head -n 2"} << "x\nerror one\n";
        QTest::newRow("tail reads no piped text") << QStringList{"cat a.txt | tail"} << "tail: missing file operand\n";
        QTest::newRow("diff reads no piped text")
            << QStringList{"cat a.txt | diff a.txt"} << "diff: missing operand after 'a.txt'\n";
        QTest::newRow("nothing piped") << QStringList{"grep zzz a.txt | cat"} << "cat: missing file operand\n";
        QTest::newRow("sort of piped text") << QStringList{"cat unsorted.txt | sort"} << "a\nb\nc\n";
        QTest::newRow("uniq counts") << QStringList{"cat dup.txt | uniq -c"} << "      2 a\n      1 b\n";
        QTest::newRow("awk fields, quoted program")
            << QStringList{"cat a.txt | awk '{print $1, \"!\"}'"} << "one !\ntwo !\n";
        QTest::newRow("sed: each file on its own lines")
            << QStringList{"sed s/o/0/g a.txt b.txt"} << "0ne\ntw0\n0ne\nthree\n";
        QTest::newRow("diff")
            << QStringList{"diff a.txt b.txt"} << "--- a.txt\n+++ b.txt\n@@ -1,2 +1,2 @@\n one\n-two\n+three\n";
        QTest::newRow("commands after one another")
            << QStringList{"head -n 1 a.txt; tail -n 1 b.txt", "wc -w a.txt"} << "one\nthree\n   2 a.txt\n";
        QTest::newRow("help text keeps its lines")
            << QStringList{"uniq --help"}
            << "Usage: uniq [OPTION]... [INPUT [OUTPUT]]\nReport or omit repeated lines\n\nOptions:\n"
               "  -c, --count           prefix lines by the number of occurrences\n"
               "  -d, --repeated        only print duplicate lines, one for each group\n"
               "  -u, --unique          only print unique lines\n"
               "  -i, --ignore-case     ignore differences in case when comparing\n"
               "  --version             output version information and exit\n"
               "  --help                display this help and exit\n";
        QTest::newRow("an error in piped text escapes sed")
            << QStringList{"cat a.txt | sed s/o/\\1/"} << "Error executing sed: invalid group reference 1\n";
    }
    void screen_shows_one_line_per_output_line()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, screen);
        TempTree tree(m_files);
        QCOMPARE(termrun_output(tree.root(), lines), screen);
    }

    void no_empty_line_before_the_next_prompt()
    {
        TempTree tree(m_files);
        const TermrunResult result = run_termrun({"-C", tree.root(), "cat blank.txt", "wc -l a.txt"});
        QVERIFY(result.finished);
        const QString prompt = tree.root() + QStringLiteral(" $: ");
        QCOMPARE(result.output, prompt + "cat blank.txt\nl1\n\nl3\n" + prompt + "wc -l a.txt\n   2 a.txt\n");
    }

    void redirection_writes_exactly_what_was_printed_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("sorted lines") << "sort -r unsorted.txt > out.txt" << QByteArray("c\nb\na\n");
        QTest::newRow("colours stay") << "grep -n one a.txt > out.txt"
                                      << QByteArray("\x1b[32m1\x1b[0m:\x1b[1;31mone\x1b[0m\n");
        QTest::newRow("empty lines stay") << "cat blank.txt > out.txt" << QByteArray("l1\n\nl3\n");
        QTest::newRow("appended") << "head -n 1 a.txt >> a.txt" << QByteArray();
    }
    void redirection_writes_exactly_what_was_printed()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, bytes);
        TempTree tree(m_files);
        QCOMPARE(termrun_output(tree.root(), {line}), QStringLiteral("\n"));
        if (bytes.isEmpty())
            QCOMPARE(tree.read_file("a.txt"), QByteArray("one\ntwo\none\n"));
        else
            QCOMPARE(tree.read_file("out.txt"), bytes);
    }

    void sed_in_place_through_the_session()
    {
        TempTree tree{{{"f.txt", "one\r\ntwo\r\n"}}};
        QCOMPARE(termrun_output(tree.root(), {"sed -i.bak s/o/0/g f.txt", "cat f.txt"}), QStringLiteral("0ne\ntw0\n"));
        QCOMPARE(tree.read_file("f.txt"), QByteArray("0ne\r\ntw0\r\n"));
        QCOMPARE(tree.read_file("f.txt.bak"), QByteArray("one\r\ntwo\r\n"));
    }
};

DIRSCOPE_TEST_MAIN(TestTextCommandLines)
#include "tst_text_command_lines.moc"
