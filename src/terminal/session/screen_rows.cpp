#include "terminal/session/screen_rows.h"

#include "terminal/text_rows.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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

void join_plain_writes(QStringList& writes)
{
    const auto plain = [](const QString& text) {
        return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
            return (c.unicode() < 0x20 && c != QLatin1Char('\n')) || c.unicode() == 0x7f;
        });
    };
    qsizetype kept = 0;
    bool last_plain = false;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const bool is_plain = plain(writes.at(i));
        if (is_plain && last_plain && kept > 0) {
            writes[kept - 1] += writes.at(i);
        } else {
            if (kept != i)
                writes[kept] = std::move(writes[i]);
            ++kept;
        }
        last_plain = is_plain;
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

void ScreenRows::insert_text(QTextCursor& cursor, const QString& text)
{
    const QTextBlock block = cursor.block();
    const qsizetype length = block.length() - 1;
    const int limit = m_document->maximumBlockCount();
    const bool long_line = continues_line(block) || length + text.size() > LONG_LINE;
    // Text that alone makes more rows than the scrollback keeps: the rows
    // before the newest ones, and every line before them, would be written
    // only to be dropped.
    if (long_line && limit > 0 && cursor.atBlockEnd() && text.size() > qsizetype(limit) * m_width / 2) {
        const QString line = block.text() + text;
        const QList<qsizetype> starts = screen_rows::row_starts(line, m_width);
        if (starts.size() > limit && starts.at(starts.size() - limit) >= length) {
            cursor.select(QTextCursor::Document);
            cursor.removeSelectedText();
            m_styles.forget(cursor.block());
            cursor.setBlockFormat(text_rows::continuing(QTextBlockFormat()));
            cursor.setBlockCharFormat(QTextCharFormat());
            cursor.insertText(line.mid(starts.at(starts.size() - limit)), QTextCharFormat());
            cut_block(cursor.block().position());
            return;
        }
    }
    cursor.insertText(text, QTextCharFormat());
    if (long_line)
        cut_block(cursor.block().position());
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
