/*
 * Draws a line-number gutter beside a plain-text view, marks the cursor's row and handles Tab and
 * Return. The view's signals drive the gutter: a changed block count rechecks the left margin, and
 * an update request scrolls or repaints the strip. The strip's paint event comes back to the
 * editor, which walks the blocks from the first visible one down to the end of the damaged area.
 * Margin and strip take their width from the same calculation, so they agree.
 */
#include "terminal/editor/code_editor.h"

#include "terminal/commands/text_support.h"
#include "terminal/text_rows.h"

#include <QColor>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>

namespace {

const QColor GUTTER_BACKGROUND(0x12, 0x12, 0x12);
const QColor LINE_NUMBER_COLOUR(0x85, 0x85, 0x85);
const QColor CURRENT_LINE_BACKGROUND(0x1f, 0x1f, 0x1f);
constexpr int GUTTER_PADDING = 10;
constexpr int NUMBER_RIGHT_GAP = 5;
const QString INDENT_STEP = QStringLiteral("    ");

} // namespace

CodeEditor::CodeEditor(QWidget* parent)
    : LongLineEdit(parent)
    , lineNumberArea(new LineNumberArea(this))
{
    connect(this, &QPlainTextEdit::blockCountChanged, this, &CodeEditor::updateLineNumberAreaWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::updateLineNumberArea);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeEditor::highlightCurrentLine);
    // The signals report changes, so the first margin and the first highlight are set by hand.
    updateLineNumberAreaWidth(0);
    highlightCurrentLine();
}

int CodeEditor::lineNumberAreaWidth() const
{
    int digits = 1;
    int n = qMax(1, line_count());
    // Each division drops one digit: 250 becomes 25, then 2, which gives three digits.
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return GUTTER_PADDING + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void CodeEditor::updateLineNumberAreaWidth(int new_block_count)
{
    Q_UNUSED(new_block_count);
    // The same margins again would lay out the view again for nothing, at
    // every line the highlighter colours.
    const QMargins margins(lineNumberAreaWidth(), 0, 0, 0);
    if (viewportMargins() != margins)
        setViewportMargins(margins);
}

void CodeEditor::updateLineNumberArea(const QRect& rect, int dy)
{
    // A scroll moves the numbers already drawn; only newly shown ones are
    // painted.
    if (dy != 0)
        lineNumberArea->scroll(0, dy);
    else
        lineNumberArea->update(0, rect.y(), lineNumberArea->width(), rect.height());
    // A request that covers the whole viewport can follow a font change, which alters the digit
    // width without altering the block count.
    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth(0);
}

void CodeEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect contents = contentsRect();
    // No layout manages the strip, so it is placed by hand over the margin left free for it.
    lineNumberArea->setGeometry(QRect(contents.left(), contents.top(), lineNumberAreaWidth(), contents.height()));
}

void CodeEditor::lineNumberAreaPaintEvent(QPaintEvent* event)
{
    // Qt lets a widget be painted during its own paint event, so this must be reached through the
    // strip's paintEvent.
    QPainter painter(lineNumberArea);
    const QRect damaged = event->rect();
    painter.fillRect(damaged, GUTTER_BACKGROUND);

    QTextBlock block = firstVisibleBlock();
    int number = line_number(block);
    // Block geometry is in document coordinates; the content offset turns it into the viewport's,
    // which the strip shares vertically.
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    qreal bottom = top + blockBoundingRect(block).height();
    const int line_height = fontMetrics().height();
    // Hidden blocks are counted but not numbered, so a number always is the
    // line's place in the document. The rows that continue a line are
    // neither: the line has its number beside its first row.
    bool line_start = !text_rows::continues_line(block);
    // Blocks above the damaged area are walked without drawing, since their heights and line
    // starts are needed to place and number the later ones.
    while (block.isValid() && top <= damaged.bottom()) {
        if (line_start && block.isVisible() && bottom >= damaged.top()) {
            painter.setPen(LINE_NUMBER_COLOUR);
            painter.drawText(0, int(top), lineNumberArea->width() - NUMBER_RIGHT_GAP, line_height, Qt::AlignRight,
                             QString::number(number + 1));
        }
        block = block.next();
        top = bottom;
        bottom = top + blockBoundingRect(block).height();
        line_start = !text_rows::continues_line(block);
        // The number is zero-based and stays put on continuing rows: a line shown as 5 with two
        // more rows is followed by 6.
        if (line_start)
            ++number;
    }
}

void CodeEditor::highlightCurrentLine()
{
    QList<QTextEdit::ExtraSelection> selections;
    if (!isReadOnly()) {
        QTextEdit::ExtraSelection line;
        line.format.setBackground(CURRENT_LINE_BACKGROUND);
        line.format.setProperty(QTextFormat::FullWidthSelection, true);
        line.cursor = textCursor();
        // Without a selection the full-width format covers the cursor's row rather than the
        // selected text.
        line.cursor.clearSelection();
        selections.append(line);
    }
    // This replaces the previous list, so in a read-only view the empty list removes the mark.
    setExtraSelections(selections);
}

void CodeEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Tab) {
        insertPlainText(INDENT_STEP);
        return;
    }
    // The keypad's Enter is a different key code and takes the ordinary path too.
    if (event->key() != Qt::Key_Return || !auto_indent) {
        LongLineEdit::keyPressEvent(event);
        return;
    }

    const QTextCursor cursor = textCursor();
    // Return at the very start of a line pushes its text down with its indentation, so adding more
    // would double it. Column 0 of a continuing row is the middle of a line and does not count.
    if (cursor.positionInBlock() == 0 && !text_rows::continues_line(cursor.block())) {
        LongLineEdit::keyPressEvent(event);
        return;
    }
    // The whole line decides, also the part after the cursor.
    const QString line = line_text(cursor.block());
    qsizetype indent_length = 0;
    while (indent_length < line.size() && text_support::is_blank(line.at(indent_length)))
        ++indent_length;
    QString indent = line.left(indent_length);
    qsizetype end = line.size();
    // With "    if x:" and two trailing spaces, end goes from 11 to 9, the colon is found at 8 and
    // the indentation grows from 4 to 8. On a blank line end reaches 0, and the check below avoids
    // reading before the text.
    while (end > 0 && text_support::is_blank(line.at(end - 1)))
        --end;
    if (end > 0 && line.at(end - 1) == QLatin1Char(':'))
        indent += INDENT_STEP;

    // The break and its indentation undo as one step.
    QTextCursor edit_block = cursor;
    // An edit block belongs to the document, so this copied cursor can group edits made through
    // the view's own cursor. Every path from here must reach endEditBlock.
    edit_block.beginEditBlock();
    // The break goes in first, so that the indentation lands on the new line.
    LongLineEdit::keyPressEvent(event);
    if (!indent.isEmpty())
        insertPlainText(indent);
    edit_block.endEditBlock();
}

LineNumberArea::LineNumberArea(CodeEditor* editor)
    : QWidget(editor)
    , codeEditor(editor)
{
}

QSize LineNumberArea::sizeHint() const
{
    // The height of 0 is no constraint; resizeEvent sets the real one.
    return QSize(codeEditor->lineNumberAreaWidth(), 0);
}

void LineNumberArea::paintEvent(QPaintEvent* event)
{
    codeEditor->lineNumberAreaPaintEvent(event);
}
