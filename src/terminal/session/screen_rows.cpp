#include "terminal/session/screen_rows.h"

#include "terminal/text_rows.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

bool is_blank(QChar c)
{
    return c == QLatin1Char(' ');
}

// How a block's text reads as screen text.
void append_screen_text(QString& out, QStringView text)
{
    const qsizetype from = out.size();
    out += text;
    std::replace(out.begin() + from, out.end(), QChar(QChar::LineSeparator), QChar(QLatin1Char('\n')));
}

// Whether `bytes` more of memory are to be had now.
bool room_for(qsizetype bytes)
{
    void* room = std::malloc(size_t(bytes));
    if (!room)
        return false;
    // Used, so that the request is made.
    static_cast<volatile char*>(room)[0] = 0;
    std::free(room);
    return true;
}

} // namespace

namespace screen_rows {

qsizetype first_row_length(QStringView text, qsizetype width)
{
    if (text.size() <= width)
        return text.size();
    for (qsizetype i = width; i > 0; --i) {
        if (!is_blank(text.at(i)))
            continue;
        qsizetype end = i + 1;
        const qsizetype hang_limit = std::min(text.size(), end + width);
        while (end < hang_limit && is_blank(text.at(end)))
            ++end;
        return end;
    }
    // A row never ends between the two halves of a character beyond U+FFFF.
    if (text.at(width - 1).isHighSurrogate() && text.at(width).isLowSurrogate())
        return width > 1 ? width - 1 : width + 1;
    return width;
}

QList<qsizetype> row_starts(QStringView text, qsizetype width)
{
    QList<qsizetype> starts{0};
    qsizetype start = 0;
    while (text.size() - start > width) {
        start += first_row_length(text.mid(start), width);
        if (start >= text.size())
            break;
        starts.append(start);
    }
    return starts;
}

RowWalker::RowWalker(QStringView head, QStringView text, qsizetype width)
    : m_head(head)
    , m_text(text)
    , m_width(width)
{
    // A row looks at most two rows' widths and a character ahead.
    if (!head.isEmpty()) {
        m_joined = head.toString();
        m_joined += text.left(2 * width + 2);
    }
}

QStringView RowWalker::from(qsizetype at) const
{
    return at < m_head.size() ? QStringView(m_joined).mid(at) : m_text.mid(at - m_head.size());
}

bool RowWalker::next(qsizetype& start)
{
    const qsizetype size = m_head.size() + m_text.size();
    if (size - m_start <= m_width)
        return false;
    m_start += first_row_length(from(m_start), m_width);
    if (m_start >= size)
        return false;
    start = m_start;
    return true;
}

void join_plain_writes(QStringList& writes)
{
    const auto plain = [](const QString& text) {
        return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
            return (c.unicode() < 0x20 && c != QLatin1Char('\n')) || c.unicode() == 0x7f;
        });
    };
    // A write long enough to stand alone is left whole: joining it would
    // copy it, and alone it is long enough already.
    const auto joinable = [&](const QString& text) { return text.size() < STANDS_ALONE && plain(text); };
    qsizetype kept = 0;
    bool last_joinable = false;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const bool is_joinable = joinable(writes.at(i));
        if (is_joinable && last_joinable && kept > 0) {
            writes[kept - 1] += writes.at(i);
        } else {
            if (kept != i)
                writes[kept] = std::move(writes[i]);
            ++kept;
        }
        last_joinable = is_joinable;
    }
    writes.resize(kept);
}

std::optional<bool> ends_line_open(const QStringList& writes)
{
    for (auto it = writes.crbegin(); it != writes.crend(); ++it) {
        if (it->isEmpty())
            continue;
        const QStringView last_line = QStringView(*it).mid(it->lastIndexOf(QLatin1Char('\n')) + 1);
        if (last_line.isEmpty())
            return false;
        if (last_line.contains(QLatin1Char('\r')) || last_line.contains(QChar(0x1b)))
            return std::nullopt;
        return true;
    }
    return std::nullopt;
}

qsizetype line_feeds(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0; at = text.indexOf(QLatin1Char('\n'), at + 1))
        ++count;
    return count;
}

bool drop_all_but_last_lines(QStringList& writes, QList<qsizetype>& feeds, int kept)
{
    if (kept <= 0 || writes.isEmpty())
        return false;
    // From the end: the writes before the one that holds the line feed
    // ending the first line kept are never looked into.
    qsizetype needed = kept;
    qsizetype first = writes.size() - 1;
    for (;; --first) {
        if (feeds.at(first) == UNCOUNTED)
            feeds[first] = line_feeds(writes.at(first));
        if (feeds.at(first) >= needed)
            break;
        needed -= feeds.at(first);
        if (first == 0)
            return false;
    }
    QString& text = writes[first];
    qsizetype cut = text.size();
    for (qsizetype left = needed; left > 0; --left)
        cut = text.lastIndexOf(QLatin1Char('\n'), cut - 1);
    writes.remove(0, first);
    feeds.remove(0, first);
    writes.first().remove(0, cut + 1);
    feeds.first() = needed - 1;
    return true;
}

} // namespace screen_rows

ScreenRows::ScreenRows(QTextDocument* document)
    : m_document(document)
    , m_styles(document)
{
}

bool ScreenRows::set_width(int width)
{
    width = std::max(width, MIN_WIDTH);
    if (width == m_width)
        return false;
    m_width = width;
    return true;
}

bool ScreenRows::continues_line(const QTextBlock& block)
{
    return text_rows::continues_line(block);
}

void ScreenRows::insert_text(QTextCursor& cursor, QStringView text)
{
    const QTextBlock block = cursor.block();
    const qsizetype length = block.length() - 1;
    const int limit = m_document->maximumBlockCount();
    const bool long_line = continues_line(block) || length + text.size() > LONG_LINE;
    if (!long_line) {
        cursor.insertText(text.toString(), QTextCharFormat());
        return;
    }
    if (!cursor.atBlockEnd()) {
        cursor.insertText(text.toString(), QTextCharFormat());
        cut_block(cursor.block().position());
        return;
    }
    const QString head = block.text();
    // Text that alone makes more rows than the scrollback keeps: the rows
    // before the newest ones, and every line before them, would be written
    // only to be dropped.
    if (limit > 0 && text.size() > qsizetype(limit) * m_width / 2) {
        // The starts of the newest rows, as many as the scrollback keeps.
        QList<qsizetype> newest(limit, 0);
        qsizetype rows = 1;
        screen_rows::RowWalker walker(head, text, m_width);
        for (qsizetype start = 0; walker.next(start); ++rows)
            newest[rows % limit] = start;
        const qsizetype first_kept = rows > limit ? newest.at((rows - limit) % limit) : 0;
        if (rows > limit && first_kept >= length) {
            cursor.select(QTextCursor::Document);
            cursor.removeSelectedText();
            m_styles.forget(cursor.block());
            cursor.setBlockFormat(text_rows::continuing(QTextBlockFormat()));
            cursor.setBlockCharFormat(QTextCharFormat());
            cursor.insertText(text.mid(first_kept - length).toString(), QTextCharFormat());
            cut_block(cursor.block().position());
            return;
        }
    }
    append_rows(cursor, head, text);
}

void ScreenRows::append_rows(QTextCursor& cursor, QStringView head, QStringView text)
{
    // The document cannot run out of memory in the middle of an edit and
    // go on: its own allocations go unchecked. So a screen that keeps every
    // line makes sure first that the room a long text takes there is to be
    // had: the text, room for it to grow into, and a block with its layout
    // for each row.
    if (m_document->maximumBlockCount() <= 0 && text.size() >= screen_rows::STANDS_ALONE) {
        constexpr qsizetype ROW_COST = 256;
        if (!room_for(text.size() * qsizetype(sizeof(QChar)) * 2 + text.size() / m_width * ROW_COST))
            throw std::bad_alloc();
    }
    // The rows that start in what the line holds already are cut there,
    // from the last back, so the positions of the earlier cuts hold.
    const int block_start = cursor.block().position();
    const QTextBlockFormat format = text_rows::continuing(cursor.blockFormat());
    QList<qsizetype> in_head;
    screen_rows::RowWalker walker(head, text, m_width);
    qsizetype start = 0;
    bool more = walker.next(start);
    for (; more && start < head.size(); more = walker.next(start))
        in_head.append(start);
    bool in_row = continues_line(cursor.block());
    if (!in_head.isEmpty()) {
        m_styles.apply(cursor.block());
        // A cursor of its own: the writer's cursor keeps its place.
        QTextCursor cutting(m_document);
        for (qsizetype i = in_head.size() - 1; i >= 0; --i) {
            cutting.setPosition(block_start + static_cast<int>(in_head.at(i)));
            cutting.insertBlock(format);
        }
        in_row = true;
    }
    // The new text goes in a piece at a time, its rows parted by paragraph
    // separators, each of which starts a block in the format of the block
    // it ends: a row's, once the line's first block is left.
    constexpr qsizetype PIECE = 1 << 16;
    QString piece;
    qsizetype written = 0;
    const auto put_in = [&] {
        if (!piece.isEmpty())
            cursor.insertText(piece, QTextCharFormat());
        piece.resize(0);
    };
    for (; more; more = walker.next(start)) {
        const qsizetype row_start = start - head.size();
        piece += text.mid(written, row_start - written);
        written = row_start;
        if (!in_row) {
            put_in();
            cursor.insertBlock(format, QTextCharFormat());
            in_row = true;
            continue;
        }
        piece += QChar(QChar::ParagraphSeparator);
        if (piece.size() >= PIECE)
            put_in();
    }
    piece += text.mid(written);
    put_in();
}

void ScreenRows::insert_styled(QTextCursor& cursor, const ansi::StyledText& styled, bool out_of_sight)
{
    // Rows are cut at once, styled: only a line that stays one block waits.
    const QTextBlock block = cursor.block();
    if (out_of_sight && cursor.atBlockEnd() && !continues_line(block)
        && block.length() - 1 + styled.text.size() <= LONG_LINE) {
        m_styles.write_plain(cursor, styled);
        return;
    }
    qsizetype written = 0;
    for (const ansi::StyledRange& range : styled.ranges) {
        if (range.start > written)
            cursor.insertText(styled.text.mid(written, range.start - written), QTextCharFormat());
        cursor.insertText(styled.text.mid(range.start, range.length), range.format);
        written = range.start + range.length;
    }
    if (written < styled.text.size())
        cursor.insertText(styled.text.mid(written), QTextCharFormat());
    cut_block(cursor.block().position());
}

void ScreenRows::new_line(QTextCursor& cursor)
{
    const QTextBlockFormat format = text_rows::starting_line(cursor.blockFormat());
    // The new line's block takes the format of the character before it, as
    // styled.
    QTextCharFormat char_format = cursor.charFormat();
    if (m_styles.any())
        char_format = m_styles.kept_format_at_end(cursor.block()).value_or(char_format);
    char_format.clearProperty(QTextFormat::ObjectType);
    cursor.insertBlock(format, char_format);
}

int ScreenRows::cut_block(int position)
{
    const QTextBlock block = m_document->findBlock(position);
    const qsizetype length = block.length() - 1;
    if (length <= (continues_line(block) ? m_width : LONG_LINE))
        return position + static_cast<int>(length);
    m_styles.apply(block);
    const QList<qsizetype> starts = screen_rows::row_starts(block.text(), m_width);
    const QTextBlockFormat format = text_rows::continuing(block.blockFormat());
    // A cursor of its own: the writer's cursor keeps its place in the text.
    // From the last cut back, so the positions of the earlier cuts hold.
    QTextCursor cursor(m_document);
    for (qsizetype i = starts.size() - 1; i > 0; --i) {
        cursor.setPosition(position + static_cast<int>(starts.at(i)));
        cursor.insertBlock(format);
    }
    return position + static_cast<int>(length + starts.size() - 1);
}

void ScreenRows::reflow()
{
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    for (int position = 0; position < m_document->characterCount();) {
        const QTextBlock block = m_document->findBlock(position);
        bool rows = continues_line(block);
        for (QTextBlock next = block.next(); next.isValid() && continues_line(next); next = block.next()) {
            // Removing the block separator joins the next row to this block.
            cursor.setPosition(next.position() - 1);
            cursor.deleteChar();
            rows = true;
        }
        const int end = rows ? cut_block(position) : block.position() + block.length() - 1;
        position = end + 1;
    }
    cursor.endEditBlock();
}

void ScreenRows::keep_scrollback()
{
    const int limit = m_document->maximumBlockCount();
    if (limit <= 0 || m_document->blockCount() <= 2 * limit)
        return;
    const QTextBlock first_kept = m_document->findBlockByNumber(m_document->blockCount() - limit);
    const QTextBlockFormat block_format = first_kept.blockFormat();
    const QTextCharFormat char_format = first_kept.charFormat();
    QTextCursor cursor(m_document);
    cursor.setPosition(first_kept.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.setBlockFormat(block_format);
    cursor.setBlockCharFormat(char_format);
}

QString ScreenRows::text() const
{
    return text_between(0, m_document->characterCount() - 1);
}

QString ScreenRows::text(const QTextCursor& cursor) const
{
    return text_between(cursor.selectionStart(), cursor.selectionEnd());
}

QString ScreenRows::text_between(int start, int end) const
{
    QString out;
    for (QTextBlock block = m_document->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        const int from = std::max(start, block.position());
        if (from > start && !continues_line(block))
            out += QLatin1Char('\n');
        const int to = std::min(end, block.position() + block.length() - 1);
        if (to > from)
            append_screen_text(out, QStringView(block.text()).mid(from - block.position(), to - from));
    }
    return out;
}
