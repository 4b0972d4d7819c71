#include "terminal/editor/long_line_edit.h"

#include "terminal/editor/deferring_layout.h"
#include "terminal/text_rows.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <utility>

namespace {

bool is_blank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Whether `cursor` stands at the start of a row that continues a line.
bool at_row_start(const QTextCursor& cursor)
{
    return cursor.atBlockStart() && text_rows::continues_line(cursor.block());
}

// Whether `cursor` stands at the end of a row that the next one continues.
bool at_row_end(const QTextCursor& cursor)
{
    return cursor.atBlockEnd() && text_rows::continues_line(cursor.block().next());
}

// Where the line of `text` that starts at `from` ends: at the next
// character that setting a plain text takes for a block break; and the
// length of that break ("\r\n" is one). The end of `text` when none.
std::pair<qsizetype, qsizetype> line_end(const QString& text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        switch (text.at(i).unicode()) {
        case u'\r':
            return {i, i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n') ? 2 : 1};
        case u'\n':
        case QChar::ParagraphSeparator:
        case 0xfdd0: // the start and end marks of a text frame
        case 0xfdd1:
            return {i, 1};
        default:
            break;
        }
    }
    return {text.size(), 0};
}

// `text` as the plain-text export gives it, which is what copying puts on
// the clipboard.
QString as_plain_text(QString text)
{
    for (QChar& c : text) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            c = QLatin1Char('\n');
            break;
        case QChar::Nbsp:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return text;
}

// Where the rows of `line` start after the first, each row at most
// LongLineEdit::LONG_LINE characters: after the last blank of a row's
// second half where there is one, as wrapping would break it, and never
// inside a character (a surrogate pair, a base character and its marks).
std::vector<qsizetype> row_starts(QStringView line)
{
    constexpr qsizetype row = LongLineEdit::LONG_LINE;
    std::vector<qsizetype> starts;
    qsizetype start = 0;
    while (line.size() - start > row) {
        qsizetype cut = start + row;
        qsizetype after_blank = cut;
        while (after_blank > start + row / 2 && !is_blank(line.at(after_blank - 1)))
            --after_blank;
        if (after_blank > start + row / 2) {
            cut = after_blank;
        } else {
            while (cut > start + 1 && (line.at(cut).isLowSurrogate() || line.at(cut).isMark()))
                --cut;
        }
        starts.push_back(cut);
        start = cut;
    }
    return starts;
}

} // namespace

LongLineEdit::LongLineEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    // Laid out by a layout that work out of view can hold, so that only
    // what is shown is laid out (DeferringLayout).
    auto* text = new QTextDocument(this);
    text->setDocumentLayout(new DeferringLayout(text));
    setDocument(text);

    // The rows are counted again only after an edit that may have changed
    // them: one that changed the number of blocks or put text holding a
    // block break. Typing within a row keeps the count.
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        if (!m_may_hold_rows || !m_rows_known || m_setting_text)
            return;
        if (blockCount() != m_known_block_count
            || (added > 0 && document()->findBlock(position) != document()->findBlock(position + added - 1)))
            forget_rows();
    });
}

void LongLineEdit::set_text(const QString& text)
{
    bool long_line = false;
    for (qsizetype start = 0; start <= text.size() && !long_line;) {
        const auto [end, length] = line_end(text, start);
        long_line = end - start > LONG_LINE;
        start = end + std::max<qsizetype>(length, 1);
    }
    if (!long_line) {
        m_may_hold_rows = false;
        m_rows.clear();
        m_rows_known = true;
        setPlainText(text);
        return;
    }

    // The text with a line break at each cut, and the blocks that will
    // continue a line. Every other break stays as it is, so the blocks are
    // those the text makes.
    QString cut_text;
    cut_text.reserve(text.size() + text.size() / (LONG_LINE / 2) + 1);
    std::vector<int> rows;
    int block_number = 0;
    for (qsizetype start = 0;;) {
        const auto [end, length] = line_end(text, start);
        const QStringView line = QStringView(text).mid(start, end - start);
        qsizetype row = 0;
        for (const qsizetype next : row_starts(line)) {
            cut_text += line.mid(row, next - row);
            cut_text += QLatin1Char('\n');
            rows.push_back(++block_number);
            row = next;
        }
        cut_text += line.mid(row);
        if (length == 0)
            break;
        cut_text += QStringView(text).mid(end, length);
        ++block_number;
        start = end + length;
    }
    // The rows are known before the document changes, so that the line
    // numbers are right for whoever asks on the way.
    m_may_hold_rows = true;
    m_rows = std::move(rows);
    m_rows_known = true;
    m_known_block_count = block_number + 1;
    const QScopedValueRollback setting(m_setting_text, true);
    setPlainText(cut_text);

    // Marked in one edit, so that the view lays out only what it shows, and
    // with nothing to undo: the user has changed nothing yet.
    QTextDocument* doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor marker(doc);
    marker.beginEditBlock();
    for (const int number : m_rows) {
        const QTextBlock row = doc->findBlockByNumber(number);
        marker.setPosition(row.position());
        marker.setBlockFormat(text_rows::continuing(row.blockFormat()));
    }
    marker.endEditBlock();
    doc->setUndoRedoEnabled(undo);
    doc->setModified(false);
}

QString LongLineEdit::text() const
{
    // The raw text: the plain-text export would turn no-break spaces into
    // blanks behind the user's back. Only the block breaks are line ends.
    if (!m_may_hold_rows) {
        QString all = document()->toRawText();
        all.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
        return all;
    }
    QString all;
    all.reserve(document()->characterCount());
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block.position() > 0 && !text_rows::continues_line(block))
            all += QLatin1Char('\n');
        all += block.text();
    }
    return all;
}

void LongLineEdit::know_rows() const
{
    if (m_rows_known)
        return;
    m_rows.clear();
    int number = 0;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next(), ++number) {
        if (text_rows::continues_line(block))
            m_rows.push_back(number);
    }
    m_known_block_count = blockCount();
    m_rows_known = true;
}

int LongLineEdit::line_count() const
{
    if (!m_may_hold_rows)
        return blockCount();
    know_rows();
    return blockCount() - int(m_rows.size());
}

int LongLineEdit::line_number(const QTextBlock& block) const
{
    const int number = block.blockNumber();
    if (!m_may_hold_rows)
        return number;
    know_rows();
    return number - int(std::upper_bound(m_rows.begin(), m_rows.end(), number) - m_rows.begin());
}

QString LongLineEdit::line_text(const QTextBlock& block) const
{
    QTextBlock row = block;
    while (text_rows::continues_line(row) && row.previous().isValid())
        row = row.previous();
    QString line = row.text();
    for (row = row.next(); row.isValid() && text_rows::continues_line(row); row = row.next())
        line += row.text();
    return line;
}

void LongLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        // Without a cursor to move, Ctrl+Home and Ctrl+End go to the start
        // and the end of the text, as Home and End do.
        if (!event->isAccepted() && (event == QKeySequence::MoveToStartOfDocument
                                     || event == QKeySequence::MoveToEndOfDocument)) {
            verticalScrollBar()->triggerAction(event == QKeySequence::MoveToStartOfDocument
                                                   ? QAbstractSlider::SliderToMinimum
                                                   : QAbstractSlider::SliderToMaximum);
            event->accept();
        }
        return;
    }
    if (event == QKeySequence::InsertParagraphSeparator) {
        insert_lines([&] { QPlainTextEdit::keyPressEvent(event); });
        return;
    }

    // Backspace at the start of a row and Delete at the end of one delete
    // the character beyond the cut, as they would in a wrapped line.
    QTextCursor cursor = textCursor();
    const bool backspace = event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
    if (backspace && !cursor.hasSelection() && at_row_start(cursor)) {
        while (at_row_start(cursor))
            cursor.movePosition(QTextCursor::PreviousCharacter);
        cursor.deletePreviousChar();
        ensureCursorVisible();
        event->accept();
        return;
    }
    if (event == QKeySequence::Delete && !cursor.hasSelection() && at_row_end(cursor)) {
        while (at_row_end(cursor))
            cursor.movePosition(QTextCursor::NextCharacter);
        cursor.deleteChar();
        ensureCursorVisible();
        event->accept();
        return;
    }
    if (event == QKeySequence::MoveToPreviousChar || event == QKeySequence::SelectPreviousChar) {
        move_past_cuts(event, -1);
        return;
    }
    if (event == QKeySequence::MoveToNextChar || event == QKeySequence::SelectNextChar) {
        move_past_cuts(event, 1);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void LongLineEdit::move_past_cuts(QKeyEvent* event, int step)
{
    for (;;) {
        const int before = textCursor().position();
        QPlainTextEdit::keyPressEvent(event);
        const int after = textCursor().position();
        if (after != before + step)
            return;
        // The one position passed is a cut when it is the start of a row
        // that continues a line.
        const int passed = step < 0 ? before : after;
        const QTextBlock row = document()->findBlock(passed);
        if (row.position() != passed || !text_rows::continues_line(row))
            return;
    }
}

QMimeData* LongLineEdit::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    if (!cut_between(start, end))
        return QPlainTextEdit::createMimeDataFromSelection();
    QString copied;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        const int from = std::max(start, block.position());
        if (from > start && !text_rows::continues_line(block))
            copied += QChar(QChar::ParagraphSeparator);
        const int to = std::min(end, block.position() + block.length() - 1);
        if (to > from)
            copied += QStringView(block.text()).mid(from - block.position(), to - from);
    }
    auto* data = new QMimeData;
    data->setText(as_plain_text(std::move(copied)));
    return data;
}

bool LongLineEdit::cut_between(int start, int end) const
{
    if (!m_may_hold_rows)
        return false;
    for (QTextBlock block = document()->findBlock(start).next(); block.isValid() && block.position() <= end;
         block = block.next()) {
        if (text_rows::continues_line(block))
            return true;
    }
    return false;
}

void LongLineEdit::insertFromMimeData(const QMimeData* source)
{
    insert_lines([&] { QPlainTextEdit::insertFromMimeData(source); });
}

void LongLineEdit::insert_lines(const std::function<void()>& edit)
{
    QTextDocument* doc = document();
    QTextCursor step(doc);
    step.beginEditBlock();
    const int first = doc->findBlock(textCursor().selectionStart()).blockNumber();
    edit();
    const int last = textCursor().blockNumber();
    // Every block after the first that the edit's text reaches begins with
    // a line break the edit put there.
    int number = first + 1;
    for (QTextBlock block = doc->findBlockByNumber(number); block.isValid() && number <= last;
         block = block.next(), ++number) {
        if (text_rows::continues_line(block)) {
            step.setPosition(block.position());
            step.setBlockFormat(text_rows::starting_line(block.blockFormat()));
        }
    }
    cut_long_blocks(first, last);
    forget_rows();
    step.endEditBlock();
    ensureCursorVisible();
}

bool LongLineEdit::cut_long_blocks(int first, int last)
{
    bool cut = false;
    QTextCursor cursor(document());
    // From the last block back, so the numbers of the earlier ones hold.
    for (int number = last; number >= first; --number) {
        const QTextBlock block = document()->findBlockByNumber(number);
        if (block.length() - 1 <= LONG_LINE)
            continue;
        const QTextBlockFormat format = text_rows::continuing(block.blockFormat());
        const int position = block.position();
        const std::vector<qsizetype> starts = row_starts(block.text());
        for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
            cursor.setPosition(position + int(*start));
            cursor.insertBlock(format);
        }
        cut = true;
    }
    if (cut)
        m_may_hold_rows = true;
    return cut;
}
