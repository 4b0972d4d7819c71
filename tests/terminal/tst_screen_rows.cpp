/*
 * Checks how ScreenRows lays text out in a QTextDocument: a line longer than LONG_LINE becomes one
 * block per screen row, a shorter one stays a single block. screen_rows::row_starts() is first
 * held against rows written by hand, and later tests use it to work out the rows they expect.
 * Those tests write through ScreenRows with a cursor at the document's end, then compare blocks,
 * joined text or character formats. Where long lines are written, set_width() comes before the
 * writes, and reflow() follows a change of width.
 */
#include "terminal/session/screen_rows.h"
#include "test_env.h"
#include "text_formats.h"

#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr qsizetype LONG_LINE = ScreenRows::LONG_LINE;

// The blocks of `document`, "+" in front of a row that continues a line.
QStringList blocks(const QTextDocument& document)
{
    // The mark is asked of the block and is not part of its text, so a comparison also tells a cut
    // row from a line that was really ended.
    QStringList out;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next())
        out.append((ScreenRows::continues_line(block) ? QStringLiteral("+") : QString()) + block.text());
    return out;
}

// "word0001 word0002 ..." up to `size` characters.
QString words(qsizetype size)
{
    // Each round adds nine characters up to word9999, so left() may cut inside a word to reach the
    // exact size. The numbers make the words differ, which lets a lost or repeated row show up.
    QString text;
    for (int i = 1; text.size() < size; ++i)
        text += QStringLiteral("word%1 ").arg(i, 4, 10, QLatin1Char('0'));
    return text.left(size);
}

QTextCursor end_of(QTextDocument& document)
{
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    return cursor;
}

// Each block's character format and each stretch of text with its format.
QStringList formats_of(const QTextDocument& document)
{
    // The block's own format is listed beside the fragments because an empty block has no
    // fragments, and a style left on the block would go unseen.
    QStringList out;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        out.append(QStringLiteral("block {") + properties_of(block.charFormat()) + QLatin1Char('}'));
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            out.append(it.fragment().text() + QStringLiteral(" {") + properties_of(it.fragment().charFormat())
                       + QLatin1Char('}'));
    }
    return out;
}

} // namespace

class TestScreenRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cuts_rows_where_the_wrap_would_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("fits") << "abc def" << 7 << QStringList{"abc def"};
        // Nine columns reach up to the g at index 8. The last blank before it is at index 7, so
        // the row takes eight characters and ghi moves down whole.
        QTest::newRow("after the last blank that fits") << "abc def ghi" << 9 << QStringList{"abc def ", "ghi"};
        // The word fills all four columns and the blank stays behind it, so a row can be longer
        // than the width, here five characters.
        QTest::newRow("a blank just past the width hangs") << "abcd efgh" << 4 << QStringList{"abcd ", "efgh"};
        QTest::newRow("blanks after it hang too") << "ab   cd" << 3 << QStringList{"ab   ", "cd"};
        QTest::newRow("trailing blanks stay on the last row") << "abcd   " << 4 << QStringList{"abcd   "};
        // The long word gives the full rows abcd and efgh. Its rest, ij, keeps the blank after it,
        // and kl starts anew because ij kl would need five columns.
        QTest::newRow("a word longer than a row is cut inside")
            << "abcdefghij kl" << 4 << QStringList{"abcd", "efgh", "ij ", "kl"};
        // A cut after the leading blank would give a row with nothing but that blank, so the word
        // itself is cut at the fourth column.
        QTest::newRow("a leading blank is no place to cut") << " abcdefg" << 4 << QStringList{" abc", "defg"};
        // The ten blanks are split six and four: the first row is seven characters long at a width
        // of 3, the other four blanks make a row of their own, and b starts the third.
        QTest::newRow("blanks hang at most a row's width")
            << "a" + QString(10, ' ') + "b" << 3 << QStringList{"a" + QString(6, ' '), QString(4, ' '), "b"};
        // A character beyond U+FFFF is two UTF-16 units, never cut apart.
        QTest::newRow("a character beyond U+FFFF stays whole")
            << "ab\U0001F600cd" << 3 << QStringList{"ab", "\U0001F600c", "d"};
        // A width of one is less than the two units of such a character, yet each row takes one
        // whole. Otherwise the cutting could not move forward.
        QTest::newRow("such a character on rows of one")
            << "\U0001F600\U0001F601" << 1 << QStringList{"\U0001F600", "\U0001F601"};
    }

    void cuts_rows_where_the_wrap_would()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QStringList, rows);
        const QList<qsizetype> starts = screen_rows::row_starts(text, width);
        QStringList cut;
        // A row runs up to the next start. The last row has none after it, and mid() with a length
        // of -1 takes all that is left.
        for (qsizetype i = 0; i < starts.size(); ++i)
            cut.append(text.mid(starts.at(i), i + 1 < starts.size() ? starts.at(i + 1) - starts.at(i) : -1));
        QCOMPARE(cut, rows);
    }

    void only_long_lines_become_rows_data()
    {
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<bool>("rows");
        // "\n" alone starts a new line; the last line is the one looked at.
        const QString long_line = words(LONG_LINE);
        QTest::newRow("a line as long as allowed") << QStringList{long_line} << false;
        QTest::newRow("one character more") << QStringList{long_line + "x"} << true;
        // Only the last piece, a single character, crosses the limit. The text that stands in one
        // block by then has to be cut into rows as well.
        QTest::newRow("written in pieces") << QStringList{long_line.left(100), long_line.mid(100), "x"} << true;
        QTest::newRow("the next line starts anew") << QStringList{long_line + "x", "\n", "y"} << false;
        // Cut as it goes in, many pieces at a time, as if cut whole: also
        // where blanks that hang at a row's end straddle two pieces.
        QTest::newRow("longer than goes in at once") << QStringList{words(LONG_LINE * 40)} << true;
        // Each group is three letters and 97 blanks, more than the width of 80, so long runs of
        // blanks hang at row ends all through the text.
        QTest::newRow("after a start already long")
            << QStringList{long_line.left(3000), QString("abc" + QString(97, ' ')).repeated(2000)} << true;
    }

    void only_long_lines_become_rows()
    {
        QFETCH(QStringList, writes);
        QFETCH(bool, rows);
        const int width = 80;
        QTextDocument document;
        ScreenRows screen(&document);
        screen.set_width(width);
        QString text;
        for (const QString& piece : writes) {
            // Each piece gets a new cursor, so the result cannot depend on one kept from an
            // earlier write.
            QTextCursor cursor = end_of(document);
            if (piece == QLatin1String("\n"))
                screen.new_line(cursor);
            else
                screen.insert_text(cursor, piece);
            text += piece;
        }
        // Rows are a matter of layout: text() must show line breaks only where new_line() was
        // called.
        QCOMPARE(screen.text(), text);
        const QString last_line = text.split(QLatin1Char('\n')).last();
        const QList<qsizetype> starts = screen_rows::row_starts(last_line, width);
        QStringList expected;
        // With rows false the loop does not run at all, and the last line is added whole after it.
        for (qsizetype i = 0; rows && i < starts.size(); ++i) {
            const qsizetype end = i + 1 < starts.size() ? starts.at(i + 1) : last_line.size();
            expected.append((i > 0 ? "+" : "") + last_line.mid(starts.at(i), end - starts.at(i)));
        }
        if (!rows)
            expected.append(last_line);
        // Earlier lines stand in front, so only as many blocks as the last line should fill are
        // taken from the end.
        QCOMPARE(blocks(document).mid(document.blockCount() - expected.size()), expected);
    }

    void selection_joins_the_rows_of_a_line()
    {
        QTextDocument document;
        ScreenRows rows(&document);
        rows.set_width(20);
        QTextCursor cursor = end_of(document);
        rows.insert_text(cursor, QStringLiteral("first"));
        rows.new_line(cursor);
        const QString line = words(LONG_LINE + 500);
        rows.insert_text(cursor, line);
        const QList<qsizetype> starts = screen_rows::row_starts(line, 20);
        // One block for first, then one for each row of the long line.
        QCOMPARE(document.blockCount(), starts.size() + 1);
        QTextCursor selection(&document);
        selection.setPosition(2);
        selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        // Position 2 lies behind fi, which leaves rst. Every row ends in a block end, but only the
        // one after first may come out as a line break.
        QCOMPARE(rows.text(selection), "rst\n" + line);
        // From inside the line's third row into its fifth.
        selection.setPosition(document.findBlockByNumber(3).position() + 2);
        // Block 0 holds first, so block 3 is the line's third row and begins at starts.at(2), and
        // block 5 is the fifth row, at starts.at(4).
        selection.setPosition(document.findBlockByNumber(5).position() + 1, QTextCursor::KeepAnchor);
        // The expected length is worked out in the line's own characters, since positions in the
        // document also count a block end for each row passed.
        QCOMPARE(rows.text(selection), line.mid(starts.at(2) + 2, starts.at(4) + 1 - starts.at(2) - 2));
    }

    void reflow_cuts_the_rows_to_a_new_width_data()
    {
        QTest::addColumn<int>("width");
        // The rows are first cut at 50, so 33 has to split them further and 120 has to join them
        // again.
        QTest::newRow("narrower") << 33;
        QTest::newRow("wider") << 120;
    }

    void reflow_cuts_the_rows_to_a_new_width()
    {
        QFETCH(int, width);
        QTextDocument document;
        ScreenRows rows(&document);
        rows.set_width(50);
        QTextCursor cursor = end_of(document);
        rows.insert_text(cursor, QStringLiteral("short line"));
        rows.new_line(cursor);
        const QString line = words(LONG_LINE + 1000);
        rows.insert_text(cursor, line);
        rows.new_line(cursor);
        rows.insert_text(cursor, QStringLiteral("after"));
        const QString before = rows.text();

        QVERIFY(rows.set_width(width));
        rows.reflow();
        // Cutting anew may move the rows but not the text, including the lines before and after
        // the long one.
        QCOMPARE(rows.text(), before);
        QStringList expected{"short line"};
        const QList<qsizetype> starts = screen_rows::row_starts(line, width);
        for (qsizetype i = 0; i < starts.size(); ++i) {
            const qsizetype end = i + 1 < starts.size() ? starts.at(i + 1) : line.size();
            expected.append((i > 0 ? "+" : "") + line.mid(starts.at(i), end - starts.at(i)));
        }
        expected.append(QStringLiteral("after"));
        QCOMPARE(blocks(document), expected);
    }

    void scrollback_keeps_the_newest_rows_data()
    {
        QTest::addColumn<QStringList>("writes");
        const QString line = words(LONG_LINE * 4);
        QTest::newRow("one text") << QStringList{line};
        QTest::newRow("after an earlier line") << QStringList{"old", "\n", line};
        QStringList pieces;
        // A piece can end inside a row, and the next write has to go on filling that row.
        for (qsizetype start = 0; start < line.size(); start += 300)
            pieces.append(line.mid(start, 300));
        QTest::newRow("in pieces") << pieces;
    }

    void scrollback_keeps_the_newest_rows()
    {
        QFETCH(QStringList, writes);
        const int limit = 10;
        const int width = 40;
        // This document has no limit on its blocks and gets the same writes, so its last ten
        // blocks are what the limited one should end up with.
        QTextDocument reference;
        ScreenRows all(&reference);
        all.set_width(width);
        QTextDocument document;
        document.setMaximumBlockCount(limit);
        ScreenRows rows(&document);
        rows.set_width(width);
        // As the writer does: the document drops its oldest blocks only at
        // the end of the edit.
        QTextCursor cursor = end_of(document);
        cursor.beginEditBlock();
        for (const QString& text : writes) {
            QTextCursor everything = end_of(reference);
            if (text == QLatin1String("\n")) {
                rows.new_line(cursor);
                all.new_line(everything);
            } else {
                rows.insert_text(cursor, text);
                all.insert_text(everything, text);
            }
            // The open edit holds back the document's own trimming, so this call keeps the blocks
            // down after each write. Up to 20 may stand until the edit ends.
            rows.keep_scrollback();
            QVERIFY(document.blockCount() <= 2 * limit);
        }
        cursor.endEditBlock();
        // The marks are compared too: the top row can be one that continues a line whose start has
        // been dropped.
        QCOMPARE(blocks(document), blocks(reference).mid(reference.blockCount() - limit));
    }

    // Lines written out of sight go in plain and take their styles when
    // applied, as if written styled: also after the lines above them left
    // the document, and the next line's block takes the format of the last
    // character before it.
    void lines_written_out_of_sight_are_styled_when_applied()
    {
        QTextCharFormat red;
        red.setForeground(QColor(QStringLiteral("#ff0000")));
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        // A style is a start, a length and a format: {4, 3, red} colours the last three letters of
        // end red. The line after that one begins its block behind a red character.
        const QList<ansi::StyledText> lines{{"ab cd", {{0, 2, red}}},
                                            {"plain", {}},
                                            {"x y z", {{0, 1, bold}, {2, 1, red}, {4, 1, bold}}},
                                            {"end red", {{4, 3, red}}},
                                            {"last", {{0, 4, bold}}}};
        QTextDocument styled;
        QTextDocument later;
        // Three blocks stay of five lines, so the first two are gone when the styles are applied.
        // Places noted for the others must have moved along with the text.
        for (QTextDocument* document : {&styled, &later})
            document->setMaximumBlockCount(3);
        ScreenRows styled_rows(&styled);
        ScreenRows later_rows(&later);
        QTextCursor styled_cursor = end_of(styled);
        QTextCursor later_cursor = end_of(later);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                styled_rows.new_line(styled_cursor);
                later_rows.new_line(later_cursor);
            }
            styled_rows.insert_styled(styled_cursor, lines.at(i));
            later_rows.insert_styled(later_cursor, lines.at(i), true);
        }
        QCOMPARE(later.toPlainText(), styled.toPlainText());
        QVERIFY(later_rows.styles().any());
        // The formats must differ at this point, or the equal result below would say nothing about
        // apply().
        QVERIFY(formats_of(later) != formats_of(styled));
        // characterCount() includes the document's closing block end, so the last position is one
        // less.
        later_rows.styles().apply(0, later.characterCount() - 1);
        QCOMPARE(formats_of(later), formats_of(styled));
        // Qt gives -1 for a block whose user state was never set, so applying the styles must
        // leave no other state behind.
        for (QTextBlock block = later.firstBlock(); block.isValid(); block = block.next())
            QCOMPARE(block.userState(), -1);
    }

    void rows_keep_their_colours()
    {
        QTextDocument document;
        ScreenRows rows(&document);
        rows.set_width(30);
        QTextCursor cursor = end_of(document);
        const QString line = words(LONG_LINE + 10);
        QTextCharFormat red;
        red.setForeground(QColor(QStringLiteral("#ff0000")));
        rows.insert_styled(cursor, {line, {{0, line.size(), red}}});
        QVERIFY(document.blockCount() > 100);
        QCOMPARE(rows.text(), line);
        for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
            // length() counts the block end, hence the minus one. words() puts single blanks
            // between words, so a row is at most 30 characters and one hanging blank.
            QVERIFY(block.length() - 1 <= 31);
            QTextCursor inside(block);
            // A cursor reports the format of the character before it. One step to the right makes
            // that the row's first character.
            inside.movePosition(QTextCursor::Right);
            QCOMPARE(inside.charFormat().foreground().color().name(), QStringLiteral("#ff0000"));
        }
    }
};

DIRSCOPE_TEST_MAIN(TestScreenRows)
#include "tst_screen_rows.moc"
