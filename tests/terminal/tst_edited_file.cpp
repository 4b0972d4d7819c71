/*
 * Checks the way from file bytes to editor text and back. from_bytes() decodes the bytes into
 * content that has line feeds alone, and keeps the original line ends beside it; to_bytes() takes
 * edited content together with that record and puts the ends back. The reading test looks into the
 * record, while each writing row goes through both functions in turn.
 */
#include "terminal/editor/edited_file.h"
#include "test_env.h"

#include <QApplication>

class TestEditedFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("lossy");
        QTest::newRow("empty") << QByteArray() << "" << false;
        QTest::newRow("every line end is a line feed")
            << QByteArray("a\r\nb\rc\nd") << "a\nb\nc\nd" << false;
        // The first CR ends the line a, and the CR LF after it is one end, so there are two line
        // feeds and not three.
        QTest::newRow("CR then LF across lines") << QByteArray("a\r\r\n") << "a\n\n" << false;
        QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBFx") << QStringLiteral(u"\uFEFFx") << false;
        // Each of the two stray bytes becomes its own U+FFFD, and lossy reports that content no
        // longer stands for the exact bytes.
        QTest::newRow("undecodable bytes") << QByteArray("a\xFF\xFE\nb") << QStringLiteral(u"a\uFFFD\uFFFD\nb")
                                           << true;
    }

    void reading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, content);
        QFETCH(bool, lossy);
        const edited_file::FileText file = edited_file::from_bytes(bytes);
        QCOMPARE(file.content, content);
        QCOMPARE(file.lossy, lossy);
        // There is one entry per line, counting the last line that has no end: three line feeds
        // give 4 entries, and empty content gives 1.
        QCOMPARE(file.ends.size(), content.count(QLatin1Char('\n')) + 1);
        QCOMPARE(file.bytes, bytes);
    }

    void writing_keeps_the_line_ends_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("unchanged CR LF file") << QByteArray("a\r\nb\r\n") << "a\nb\n" << QByteArray("a\r\nb\r\n");
        QTest::newRow("LF file stays LF") << QByteArray("a\nb\n") << "a\nx\nb\n" << QByteArray("a\nx\nb\n");
        QTest::newRow("CR file stays CR") << QByteArray("a\rb") << "a\nb\nc" << QByteArray("a\rb\rc");
        // Line b had no end as the last line and gets CR LF now that another follows; the new last
        // line has none.
        QTest::newRow("lines added to a CR LF file")
            << QByteArray("a\r\nb") << "a\nnew\nb\nend" << QByteArray("a\r\nnew\r\nb\r\nend");
        QTest::newRow("no final line end stays so") << QByteArray("a\nb") << "a\nc" << QByteArray("a\nc");
        QTest::newRow("final line end stays") << QByteArray("a\r\n") << "b\n" << QByteArray("b\r\n");
        QTest::newRow("new file gets the native line end") << QByteArray() << "x\ny\n" << QByteArray("x\ny\n");
        QTest::newRow("one line without end gets the native one") << QByteArray("x") << "x\ny"
                                                                  << QByteArray("x\ny");
        // The added line gets CR LF, although b just before it ends in LF.
        QTest::newRow("mixed: kept lines keep their own ends")
            << QByteArray("a\r\nb\nc\r\nd\n") << "a\nb\nnew\nc\nd\n" << QByteArray("a\r\nb\nnew\r\nc\r\nd\n");
        // B takes the LF of the line in its place, not the CR LF that the other lines have.
        QTest::newRow("mixed: a changed line keeps the end of the line it replaced")
            << QByteArray("a\r\nb\nc\r\n") << "a\nB\nc\n" << QByteArray("a\r\nB\nc\r\n");
        QTest::newRow("mixed: deleted lines take their ends along")
            << QByteArray("a\nb\r\nc\rd") << "a\nc\nd" << QByteArray("a\nc\rd");
        // U+2028 is a line separator in Unicode but is ordinary text here: it is written as its
        // three bytes and not as a line end.
        QTest::newRow("non-ASCII text is UTF-8")
            << QByteArray("x\r\n") << QStringLiteral(u"\u00E9\u00A0\u2028\n") << QByteArray("\xC3\xA9\xC2\xA0\xE2\x80\xA8\r\n");
    }

    void writing_keeps_the_line_ends()
    {
        QFETCH(QByteArray, original);
        QFETCH(QString, content);
        QFETCH(QByteArray, written);
        QCOMPARE(edited_file::to_bytes(content, edited_file::from_bytes(original)), written);
    }
};

DIRSCOPE_TEST_MAIN(TestEditedFile)
#include "tst_edited_file.moc"
