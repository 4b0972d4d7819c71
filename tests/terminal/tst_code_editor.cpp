/*
 * Drives a CodeEditor as a user would, with key presses, the clipboard and cursor moves, and
 * compares its text, cursor, gutter and highlight with expected values. An expectation writes text
 * and cursor as one string, with "|" for the cursor. The tests build editors of their own, so what
 * passes from one to the next is just the clipboard, and the paste cases fill that first. Two
 * counts run side by side: text() and line_count() speak of lines as the user sees them, while the
 * document's blocks are the rows into which a long line is cut.
 */
#include "terminal/editor/code_editor.h"
#include "test_env.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTextBlock>

namespace {

// The editor's text with the cursor shown as "|".
QString with_cursor(const CodeEditor& editor)
{
    // Plain text has one line feed for each block boundary, and the document counts that boundary
    // as one position, so a cursor position is also an index into this string.
    QString text = editor.toPlainText();
    text.insert(editor.textCursor().position(), QLatin1Char('|'));
    return text;
}

// Puts the text in the editor with the cursor where "|" stands.
void set_with_cursor(CodeEditor& editor, const QString& marked)
{
    // The text must hold a "|". Its index is the cursor position once the mark is gone, since
    // nothing before it moves: "ab|cd" gives 2 and the text "abcd".
    const qsizetype at = marked.indexOf(QLatin1Char('|'));
    editor.setPlainText(QString(marked).remove(at, 1));
    // textCursor() hands out a copy, so moving it changes nothing on screen until it is set back.
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(int(at));
    editor.setTextCursor(cursor);
}

// Measured in the editor's own font, so that the expected widths hold whatever font the machine
// has.
int digit_width(const CodeEditor& editor)
{
    return editor.fontMetrics().horizontalAdvance(QLatin1Char('9'));
}

// Rows of the gutter image that hold anything but its background.
QList<int> painted_rows(CodeEditor& editor)
{
    // grab() makes the gutter paint itself into an image, so the result doesn't depend on what
    // covers the window. Rows are collected from the top down, which makes last() the lowest
    // painted one.
    const QImage image = editor.lineNumberArea->grab().toImage();
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (QColor(image.pixel(x, y)) != QColor(0x12, 0x12, 0x12)) {
                rows.append(y);
                // One differing pixel is enough; going on would list the same row again.
                break;
            }
        }
    }
    return rows;
}

// A line the editor keeps as three rows: 4096 "a", 4096 "b" and ten "c",
// cut where one letter gives way to the next.
const QString LONG_LINE = QString(4096, u'a') + QString(4096, u'b') + QString(10, u'c');

// The longest block of the editor's document, in characters.
int longest_block(const CodeEditor& editor)
{
    // A block's length counts its separator too, hence the minus one. An empty document has one
    // block of length 1 and gives 0.
    int longest = 0;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length() - 1);
    return longest;
}

// The room the editor leaves left of its text for the gutter.
int left_margin(const CodeEditor& editor)
{
    // Both rectangles are in the editor's coordinates, so the difference is the margin that is
    // really in force and not the one the editor reports.
    return editor.viewport()->geometry().left() - editor.contentsRect().left();
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name plus
// "_data" fills a table.
class TestCodeEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void gutter_width_follows_the_line_count_data()
    {
        // The rows stand on both sides of each step in the number of digits: 9 and 10, 99 and 100.
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("digits");
        QTest::newRow("empty document") << 1 << 1;
        QTest::newRow("nine lines") << 9 << 1;
        QTest::newRow("ten lines") << 10 << 2;
        QTest::newRow("99 lines") << 99 << 2;
        QTest::newRow("100 lines") << 100 << 3;
    }

    void gutter_width_follows_the_line_count()
    {
        QFETCH(int, lines);
        QFETCH(int, digits);
        CodeEditor editor;
        // n - 1 line feeds make n lines: ten lines need nine. For one line the text is empty, and
        // an empty document still has one block.
        editor.setPlainText(QString(lines - 1, QLatin1Char('\n')));
        QCOMPARE(editor.lineNumberAreaWidth(), 10 + digits * digit_width(editor));
        // The text has to begin where the gutter ends. If the margin lagged behind the width,
        // numbers would be drawn over the text.
        QCOMPARE(left_margin(editor), editor.lineNumberAreaWidth());
        QCOMPARE(editor.lineNumberArea->sizeHint(), QSize(editor.lineNumberAreaWidth(), 0));
    }

    void tenth_line_widens_the_gutter_at_once()
    {
        CodeEditor editor;
        editor.resize(300, 200);
        editor.show();
        // The widget's real width is read below, so the window has to be up and laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // Eight line feeds make nine lines, the last count that fits one digit.
        editor.setPlainText(QString(8, QLatin1Char('\n')));
        const int one_digit = 10 + digit_width(editor);
        QCOMPARE(editor.lineNumberArea->width(), one_digit);

        editor.moveCursor(QTextCursor::End);
        // The tenth line comes from a real key press, and the widths are compared straight after
        // it with no retry, so a late update fails.
        QTest::keyClick(&editor, Qt::Key_Return);
        QCOMPARE(editor.blockCount(), 10);
        QCOMPARE(left_margin(editor), one_digit + digit_width(editor));
        QCOMPARE(editor.lineNumberArea->width(), one_digit + digit_width(editor));

        // Joining the tenth line to the ninth has to take the digit's width back; a gutter that
        // could just grow would pass until here.
        QTest::keyClick(&editor, Qt::Key_Backspace);
        QCOMPARE(left_margin(editor), one_digit);
        QCOMPARE(editor.lineNumberArea->width(), one_digit);
    }

    void numbers_are_painted_once_per_line()
    {
        CodeEditor editor;
        editor.resize(200, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const int line_height = editor.fontMetrics().height();

        // An empty document still shows the number 1.
        QList<int> rows = painted_rows(editor);
        QVERIFY(!rows.isEmpty());
        // Nothing painted further down than about one text row means that no second number was
        // drawn.
        QVERIFY(rows.last() < line_height + 4);

        // A line wrapped over several rows is numbered beside its first row only.
        editor.setPlainText(QString(40, QLatin1Char('w')).repeated(4).replace(QStringLiteral("ww"),
                                                                               QStringLiteral("w ")));
        // The text is 160 characters, a "w" and a blank in turn, so it can wrap between words. The
        // check retries until the layout has wrapped it; an unwrapped line would meet the check
        // below without proving anything.
        QTRY_VERIFY(editor.document()->firstBlock().layout()->lineCount() > 2);
        rows = painted_rows(editor);
        QVERIFY(!rows.isEmpty());
        QVERIFY(rows.last() < line_height + 4);

        // Two lines: numbers on both.
        editor.setPlainText(QStringLiteral("a\nb"));
        rows = painted_rows(editor);
        // The second number lies wholly or partly below the first text row, so the lowest painted
        // row must be past one line height.
        QVERIFY(rows.last() > line_height);
    }

    void tab_inserts_four_spaces_data()
    {
        QTest::addColumn<bool>("auto_indent");
        QTest::addColumn<bool>("select_word");
        QTest::newRow("auto-indent off") << false << false;
        QTest::newRow("auto-indent on") << true << false;
        QTest::newRow("selection replaced") << false << true;
    }

    void tab_inserts_four_spaces()
    {
        QFETCH(bool, auto_indent);
        QFETCH(bool, select_word);
        CodeEditor editor;
        editor.auto_indent = auto_indent;
        set_with_cursor(editor, QStringLiteral("ab|cd"));
        if (select_word) {
            QTextCursor cursor = editor.textCursor();
            // The anchor stays at 2 and the cursor goes to 4, which selects "cd".
            cursor.setPosition(4, QTextCursor::KeepAnchor);
            editor.setTextCursor(cursor);
        }
        QTest::keyClick(&editor, Qt::Key_Tab);
        // Four blanks go in wherever the cursor is. After "ab" a tab stop at every fourth column
        // would take two, so this also tells the two ways apart.
        QCOMPARE(with_cursor(editor), select_word ? QStringLiteral("ab    |") : QStringLiteral("ab    |cd"));
        // Shift+Tab is another key and inserts nothing.
        QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(editor.toPlainText(), select_word ? QStringLiteral("ab    ") : QStringLiteral("ab    cd"));
    }

    void return_key_data()
    {
        QTest::addColumn<bool>("auto_indent");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");

        // The column is an int, and Qt Test wants the values of a row in exactly the column's
        // type, so the key constants are converted.
        const int ret = Qt::Key_Return;
        QTest::newRow("off: plain break") << false << ret << "    if x:|" << "    if x:\n|";
        QTest::newRow("copies the indentation") << true << ret << "    x = 1|" << "    x = 1\n    |";
        // Four blanks are copied from the line and four more added for the colon, which makes
        // eight.
        QTest::newRow("one level more after a colon") << true << ret << "    if x:|" << "    if x:\n        |";
        // Blanks and tabs after the colon don't hide it: no indentation plus one level gives four.
        QTest::newRow("colon followed by blanks") << true << ret << "if x: \t|" << "if x: \t\n    |";
        QTest::newRow("tab indentation is kept") << true << ret << "\tx|" << "\tx\n\t|";
        QTest::newRow("start of the line: plain break")
            << true << ret << "x\n|    if y:" << "x\n\n|    if y:";
        // The colon stands behind the cursor and still counts, so the new line gets 4 + 4 blanks,
        // and then the " x:" that was cut off.
        QTest::newRow("the whole line decides")
            << true << ret << "    if| x:" << "    if\n        | x:";
        // All four leading blanks are copied though the cursor stands after two; the other two
        // move down with the text and add to them.
        QTest::newRow("inside the indentation")
            << true << ret << "  |  y = 2" << "  \n    |  y = 2";
        QTest::newRow("keypad Enter is no Return") << true << int(Qt::Key_Enter) << "    x|" << "    x\n|";
    }

    void return_key()
    {
        QFETCH(bool, auto_indent);
        QFETCH(int, key);
        QFETCH(QString, before);
        QFETCH(QString, after);
        CodeEditor editor;
        editor.auto_indent = auto_indent;
        set_with_cursor(editor, before);
        QTest::keyClick(&editor, Qt::Key(key));
        QCOMPARE(with_cursor(editor), after);
    }

    void indented_break_undoes_as_one_step()
    {
        CodeEditor editor;
        editor.auto_indent = true;
        set_with_cursor(editor, QStringLiteral("    def f():|"));
        QTest::keyClick(&editor, Qt::Key_Return);
        // One undo has to remove the break together with the eight blanks after it. Were they
        // separate steps, the empty new line would be left.
        editor.undo();
        QCOMPARE(with_cursor(editor), QStringLiteral("    def f():|"));
    }

    void text_reads_back_as_given_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        // This character takes two UTF-16 units. After 4095 letters its first unit is the 4096th
        // of the line, so a cut counted in units alone would split it.
        const QString smile = QStringLiteral(u"\U0001F600");
        QTest::newRow("a long line between short ones")
            << "x\n" + LONG_LINE + "\ny" << "x\n" + LONG_LINE + "\ny";
        QTest::newRow("every break a plain text makes a block at")
            << "x\ry\r\n" + LONG_LINE + "\u2029z" << "x\ny\n" + LONG_LINE + "\nz";
        QTest::newRow("a line separator is a character") << LONG_LINE + "\u2028z" << LONG_LINE + "\u2028z";
        QTest::newRow("a character of two units at a cut")
            << QString(4095, u'a') + smile + QString(100, u'b') << QString(4095, u'a') + smile + QString(100, u'b');
        QTest::newRow("a mark at a cut")
            << QString(4096, u'a') + "\u0301" + QString(100, u'b') << QString(4096, u'a') + "\u0301" + QString(100, u'b');
        QTest::newRow("a line ending in a blank near a cut")
            << QString(3000, u'a') + " " + QString(3000, u'b') << QString(3000, u'a') + " " + QString(3000, u'b');
    }

    void text_reads_back_as_given()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        CodeEditor editor;
        editor.set_text(given);
        QCOMPARE(editor.text(), expected);
        // Rows must not be counted as lines: the expected number comes from the line feeds in the
        // text, plus one.
        QCOMPARE(editor.line_count(), int(expected.count(QLatin1Char('\n'))) + 1);
        // This LONG_LINE is the editor class's limit for one block, not the sample string of the
        // same name above.
        QVERIFY(longest_block(editor) <= LongLineEdit::LONG_LINE);
        // No row starts inside a character.
        for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
            // A low surrogate or a combining mark at the front would belong to the last character
            // of the row before. Empty rows are blank lines and have no front to look at.
            const QString text = block.text();
            QVERIFY(text.isEmpty() || (!text.front().isLowSurrogate() && !text.front().isMark()));
        }
        // Loading a text and cutting it into rows must not look like an edit: otherwise undo could
        // take the cuts apart, and an untouched text would count as changed.
        QVERIFY(!editor.document()->isUndoAvailable());
        QVERIFY(!editor.document()->isModified());
    }

    void editing_across_a_cut_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("lines");

        // These are the three rows of the sample line, so the expected texts below can name the
        // row that changes.
        const QString a(4096, u'a');
        const QString b(4096, u'b');
        const QString c(10, u'c');
        // Between two rows lies a block boundary that isn't in the text. Plain Backspace would
        // just join the blocks; here the last "a" has to go, leaving 4095 of them.
        QTest::newRow("Backspace at a row's start deletes the character before")
            << "row start" << "Backspace" << a.chopped(1) + b + c << 1;
        QTest::newRow("Delete at a row's end deletes the character after")
            << "row end" << "Delete" << a + b.mid(1) + c << 1;
        // Left has to pass the boundary and one letter in a single press, so the "x" lands before
        // the last "a" and not between the rows.
        QTest::newRow("Left from a row's start reaches the character before")
            << "row start" << "Left x" << a.chopped(1) + "xa" + b + c << 1;
        QTest::newRow("Right from a row's end reaches the character after")
            << "row end" << "Right x" << a + "bx" + b.mid(1) + c << 1;
        QTest::newRow("typing at a row's start") << "row start" << "x" << a + "x" + b + c << 1;
        QTest::newRow("Return in a row breaks the line there")
            << "row start" << "Return" << a + "\n" + b + c << 2;
        QTest::newRow("Return in a row, undone") << "row start" << "Return undo" << LONG_LINE << 1;
        QTest::newRow("pasted lines in a row break it at each")
            << "row start" << "paste p\nq\nr" << a + "p\nq\nr" + b + c << 3;
        QTest::newRow("a long line pasted is cut into rows")
            << "row start" << "paste long" << a + QString(10000, u'z') + b + c << 1;
        QTest::newRow("cut across the cut and pasted back") << "row start" << "cut paste" << LONG_LINE << 1;
    }

    void editing_across_a_cut()
    {
        QFETCH(QString, place);
        QFETCH(QString, action);
        QFETCH(QString, expected);
        QFETCH(int, lines);
        CodeEditor editor;
        editor.set_text(LONG_LINE);
        QCOMPARE(editor.document()->blockCount(), 3);
        // The second row starts at 4097: 4096 letters and the boundary. Position 4096, the end of
        // the first row, is the same place in the line seen from the other side of the cut.
        const int row_start = editor.document()->findBlockByNumber(1).position();
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(place == QLatin1String("row start") ? row_start : row_start - 1);
        editor.setTextCursor(cursor);

        if (action == QLatin1String("Backspace")) {
            QTest::keyClick(&editor, Qt::Key_Backspace);
        } else if (action == QLatin1String("Delete")) {
            QTest::keyClick(&editor, Qt::Key_Delete);
        } else if (action == QLatin1String("Left x")) {
            QTest::keyClick(&editor, Qt::Key_Left);
            QTest::keyClick(&editor, Qt::Key_X);
        } else if (action == QLatin1String("Right x")) {
            QTest::keyClick(&editor, Qt::Key_Right);
            QTest::keyClick(&editor, Qt::Key_X);
        } else if (action == QLatin1String("x")) {
            QTest::keyClick(&editor, Qt::Key_X);
        } else if (action.startsWith(QLatin1String("Return"))) {
            QTest::keyClick(&editor, Qt::Key_Return);
            if (action.endsWith(QLatin1String("undo")))
                QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        } else if (action.startsWith(QLatin1String("paste "))) {
            // Takes off "paste ", six characters. "long" stands for 10000 letters, too many to
            // read in a table.
            const QString pasted = action.mid(6);
            QApplication::clipboard()->setText(pasted == QLatin1String("long") ? QString(10000, u'z') : pasted);
            QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
        } else if (action == QLatin1String("cut paste")) {
            // Five positions are selected, from three before the row start to two after it. One is
            // the boundary, so four letters reach the clipboard with no line feed among them.
            cursor.setPosition(row_start - 3);
            cursor.setPosition(row_start + 2, QTextCursor::KeepAnchor);
            editor.setTextCursor(cursor);
            QTest::keyClick(&editor, Qt::Key_X, Qt::ControlModifier);
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("aabb"));
            QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
        }
        QCOMPARE(editor.text(), expected);
        QCOMPARE(editor.line_count(), lines);
        // An edit is granted one character over the limit that set_text keeps, as when an "x" is
        // typed into a full row.
        QVERIFY(longest_block(editor) <= LongLineEdit::LONG_LINE + 1);
    }

    void copying_joins_the_rows_of_a_line()
    {
        CodeEditor editor;
        // The no-break space comes back as an ordinary blank, and the two real line breaks stay
        // while the cuts inside the long line vanish.
        editor.set_text(QStringLiteral("x\u00a0y\n") + LONG_LINE + QStringLiteral("\nz"));
        editor.selectAll();
        editor.copy();
        // As the editor's plain-text export gives it, rows joined.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("x y\n") + LONG_LINE + QStringLiteral("\nz"));
    }

    void a_long_line_has_one_number()
    {
        CodeEditor editor;
        editor.resize(300, 200);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // Nine lines, one of them three rows long: one digit.
        editor.set_text(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n") + LONG_LINE);
        // Eight short lines and three rows make 11 blocks. A gutter that counted blocks would be
        // two digits wide.
        QCOMPARE(editor.document()->blockCount(), 11);
        QCOMPARE(editor.lineNumberAreaWidth(), 10 + digit_width(editor));
        QCOMPARE(left_margin(editor), editor.lineNumberAreaWidth());

        // Its number stands beside its first row only.
        editor.set_text(LONG_LINE);
        // The first row is itself wrapped by the narrow window; without waiting for that, the
        // number's place would be checked against an unwrapped row.
        QTRY_VERIFY(editor.document()->firstBlock().layout()->lineCount() > 2);
        const QList<int> rows = painted_rows(editor);
        QVERIFY(!rows.isEmpty());
        QVERIFY(rows.last() < editor.fontMetrics().height() + 4);
    }

    void current_line_is_highlighted_unless_read_only()
    {
        CodeEditor editor;
        editor.setPlainText(QStringLiteral("one\ntwo"));
        editor.moveCursor(QTextCursor::End);
        QList<QTextEdit::ExtraSelection> selections = editor.extraSelections();
        QCOMPARE(selections.size(), 1);
        QCOMPARE(selections.first().format.background().color(), QColor(0x1f, 0x1f, 0x1f));
        // The full-width property colours the row from edge to edge, and it needs a cursor without
        // a selection, or the selected letters would be marked as well.
        QVERIFY(selections.first().format.boolProperty(QTextFormat::FullWidthSelection));
        QCOMPARE(selections.first().cursor.block().text(), QStringLiteral("two"));
        QVERIFY(!selections.first().cursor.hasSelection());

        editor.setReadOnly(true);
        // The move makes the current line change after the switch to read-only, so a highlight
        // that still followed the cursor would show up.
        editor.moveCursor(QTextCursor::Start);
        QVERIFY(editor.extraSelections().isEmpty());
    }
};

DIRSCOPE_TEST_MAIN(TestCodeEditor)
#include "tst_code_editor.moc"
