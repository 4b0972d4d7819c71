#include "terminal/session/terminal_session.h"

#include "common/text_decoding.h"
#include "platform/text_error.h"
#include "terminal/ansi_renderer.h"
#include "terminal/session/screen_area.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

namespace {

const QChar ESC(0x1b);
const QString LINE_FEED = QStringLiteral("\n");

// Printed text held back before it is written to the output area at once,
// and how much more a batch takes each time before it drops the lines the
// scrollback would drop.
constexpr qsizetype SCREEN_HELD = 8 << 20;
constexpr qsizetype SCREEN_BATCH = 4 << 20;

// Text that needs no rendering: printable characters that a text cursor
// would not treat specially. Everything else is rendered into styled runs.
bool is_plain(QStringView piece)
{
    for (const QChar c : piece) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || u == 0xfffc)
            return false;
    }
    return true;
}

// Moves within a line by position: QTextCursor::movePosition works out the
// line's text direction first, which costs a pass over the line each time.
int end_of_block(const QTextCursor& cursor)
{
    const QTextBlock block = cursor.block();
    return block.position() + block.length() - 1;
}

void to_start_of_block(QTextCursor& cursor)
{
    cursor.setPosition(cursor.block().position());
}

void to_end(QTextCursor& cursor)
{
    cursor.setPosition(cursor.document()->characterCount() - 1);
}

} // namespace

void TerminalSession::print_output(const QString& text)
{
    if (_capture_mode) {
        _captured_output.output(text);
        return;
    }
    // The break and the text are two writes: the text is not copied.
    if (m_pending_line.takes_break(text))
        write_to_screen(LINE_FEED);
    write_to_screen(text);
}

void TerminalSession::print_program_output(quint64 run, const QString& text)
{
    // A capture keeps the bytes the program wrote; the screen shows them.
    if (_capture_mode) {
        _captured_output.program_output(run, text);
        return;
    }
    // Read while the program runs, in the wait's own event loop: nothing
    // may be thrown from here.
    if (hold_for_screen(m_pending_line.output(text::kept_bytes_replaced(text))))
        flush_output();
}

void TerminalSession::print_line(const QString& text)
{
    if (_capture_mode) {
        _captured_output.line(text);
        return;
    }
    // The break and the line are two writes: the line is not copied.
    if (m_pending_line.open())
        write_to_screen(LINE_FEED);
    m_pending_line.owe_break();
    write_to_screen(text);
}

void TerminalSession::clear_output()
{
    m_screen_writes.clear();
    m_screen_write_feeds.clear();
    m_screen_buffered = 0;
    m_screen_held = 0;
    m_screen_replaced = false;
    m_flush_timer->stop();
    output_area->clear();
    m_screen->styles().forget(output_area->document()->firstBlock());
    m_pending_line.reset();
}

void TerminalSession::write_to_screen(const QString& text)
{
    if (!hold_for_screen(text))
        return;
    // Inside a command, running out of memory here ends that command.
    if (m_commands_running > 0)
        write_held_output();
    else
        flush_output();
}

bool TerminalSession::hold_for_screen(const QString& text)
{
    // Laying out lines is what costs; batching lets lines that the
    // scrollback limit drops anyway never be laid out, and lets one layout
    // pass serve many writes. A growing batch drops the lines the scrollback
    // would drop as it goes, and is laid out once what is left is more than
    // it holds.
    if (!text.isEmpty())
        ++m_screen_texts;
    m_screen_writes.append(text);
    m_screen_write_feeds.append(text == LINE_FEED ? 1 : screen_rows::UNCOUNTED);
    m_screen_buffered += text.size() + 1;
    if (!m_flush_timer->isActive())
        m_flush_timer->start();
    if (m_screen_buffered < m_screen_held + SCREEN_BATCH)
        return false;
    drop_lines_past_scrollback();
    if (m_screen_buffered > SCREEN_HELD)
        return true;
    m_screen_held = m_screen_buffered;
    return false;
}

bool TerminalSession::drop_lines_past_scrollback()
{
    if (!screen_rows::drop_all_but_last_lines(m_screen_writes, m_screen_write_feeds,
                                              output_area->document()->maximumBlockCount()))
        return false;
    m_screen_replaced = true;
    m_screen_buffered = 0;
    for (const QString& text : m_screen_writes)
        m_screen_buffered += text.size() + 1;
    return true;
}

bool TerminalSession::screen_line_open()
{
    if (m_pending_line.open())
        return true;
    // Most often the writes not yet on the screen tell, and a script's
    // commands are not laid out one at a time to find out.
    if (const std::optional<bool> open = screen_rows::ends_line_open(m_screen_writes))
        return *open;
    flush_output();
    QTextCursor cursor = output_area->textCursor();
    cursor.movePosition(QTextCursor::End);
    return !cursor.atBlockStart();
}

void TerminalSession::flush_output()
{
    try {
        write_held_output();
    } catch (const std::bad_alloc&) {
        // Outside any command, or in a destructor: told on the screen, in
        // the session's own words, once there is room again.
        hold_for_screen(QStringLiteral("\nError: ") + TextError::OUT_OF_MEMORY);
        try {
            write_held_output();
        } catch (const std::bad_alloc&) {
            // Not even that fits: the screen stays as it was.
        }
    }
}

void TerminalSession::write_held_output()
{
    if (m_screen_writes.isEmpty())
        return;
    m_flush_timer->stop();
    const bool replaces_screen = drop_lines_past_scrollback() || m_screen_replaced;
    m_screen_replaced = false;
    QStringList writes = std::move(m_screen_writes);
    m_screen_writes = QStringList();
    m_screen_buffered = 0;
    m_screen_held = 0;
    m_lines_below = 0;
    qsizetype characters = 0;
    for (qsizetype k = 0; k < writes.size(); ++k) {
        const qsizetype feeds = m_screen_write_feeds.at(k);
        m_lines_below += feeds == screen_rows::UNCOUNTED ? screen_rows::line_feeds(writes.at(k)) : feeds;
        characters += writes.at(k).size();
    }
    m_screen_write_feeds.clear();
    screen_rows::join_plain_writes(writes);

    m_screen->make_room_for(m_lines_below, characters);
    // The newest lines of the batch are written styled; those above them,
    // out of sight once the view shows the batch's end, are styled when
    // shown.
    m_lines_in_sight = m_screen->lines_in_sight();
    QTextCursor cursor = output_area->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // Where the write being made begins, and the formats of the line there,
    // should it have to be taken out.
    int kept = 0;
    QTextBlockFormat kept_block;
    QTextCharFormat kept_chars;
    try {
        if (replaces_screen) {
            cursor.select(QTextCursor::Document);
            cursor.removeSelectedText();
            m_screen->styles().forget(cursor.block());
            cursor.setBlockFormat(QTextBlockFormat());
            cursor.setBlockCharFormat(QTextCharFormat());
        }
        for (const QString& text : writes) {
            to_end(cursor);
            kept = cursor.position();
            kept_block = cursor.blockFormat();
            kept_chars = cursor.blockCharFormat();
            render(cursor, text);
        }
    } catch (const std::bad_alloc&) {
        // The write that memory does not suffice for goes whole, and the
        // rest of the batch with it: the screen is left as it stood before
        // that write, its last line included.
        writes = QStringList();
        cursor.setPosition(std::min(kept, output_area->document()->characterCount() - 1));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // The line there may have taken the format of a row removed after it.
        cursor.setBlockFormat(kept_block);
        cursor.setBlockCharFormat(kept_chars);
        cursor.endEditBlock();
        m_screen->lines_written();
        throw;
    }
    cursor.endEditBlock();

    output_area->setTextCursor(cursor);
    QScrollBar* bar = output_area->verticalScrollBar();
    bar->setValue(bar->maximum());
    m_screen->lines_written();
    m_screen->style_shown_lines();
}

void TerminalSession::render(QTextCursor& cursor, const QString& text)
{
    // Control tokens: CR, LF, ESC "[K" and ESC "[" digits "G"; everything
    // between them is text. The pieces that land at the end of the line go
    // in together once the line is left: a line of many pieces (grep's
    // matches, each closed by an erase that erases nothing there) is put in
    // at once, not a piece at a time.
    const qsizetype size = text.size();
    qsizetype start = 0;
    bool at_line_end = cursor.atBlockEnd();
    ansi::StyledText appended;
    bool appended_plain = true;
    // A plain piece that is all the line's end has so far is put in from
    // where it stands in `text`, never copied: a line of any length then
    // costs no memory beyond the text printed.
    QStringView plain_piece;
    auto put_in = [&] {
        if (!plain_piece.isEmpty()) {
            m_screen->rows().insert_text(cursor, plain_piece);
            m_screen->rows().keep_scrollback();
            plain_piece = QStringView();
            return;
        }
        if (appended.text.isEmpty())
            return;
        if (appended_plain)
            m_screen->rows().insert_text(cursor, appended.text);
        else
            m_screen->rows().insert_styled(cursor, appended, m_lines_below >= m_lines_in_sight);
        m_screen->rows().keep_scrollback();
        // Emptied, not freed: the next line fills the same room.
        appended.text.resize(0);
        appended.ranges.clear();
        appended_plain = true;
    };
    auto flush = [&](qsizetype end) {
        if (end <= start)
            return;
        const QStringView piece = QStringView(text).mid(start, end - start);
        if (!at_line_end) {
            write_piece(cursor, piece.toString());
            at_line_end = cursor.atBlockEnd();
            return;
        }
        const bool tabs = piece.contains(QLatin1Char('\t'));
        if (!tabs && appended.text.isEmpty() && plain_piece.isEmpty() && is_plain(piece)) {
            plain_piece = piece;
            return;
        }
        if (!plain_piece.isEmpty()) {
            appended.text += plain_piece;
            plain_piece = QStringView();
        }
        const QString owned = piece.toString();
        const QString expanded = _expand_tabs(owned);
        if (is_plain(expanded)) {
            appended.text += expanded;
        } else {
            run_renderer().render(owned, appended);
            appended_plain = false;
        }
    };
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            flush(i);
            put_in();
            to_start_of_block(cursor);
            at_line_end = cursor.atBlockEnd();
            start = ++i;
        } else if (c == QLatin1Char('\n')) {
            flush(i);
            put_in();
            if (!at_line_end)
                cursor.setPosition(end_of_block(cursor));
            m_screen->rows().new_line(cursor);
            --m_lines_below;
            at_line_end = true;
            start = ++i;
        } else if (c == ESC && i + 2 < size && text.at(i + 1) == QLatin1Char('[')) {
            if (text.at(i + 2) == QLatin1Char('K')) {
                flush(i);
                // At the end of the line there is nothing to erase.
                if (!at_line_end) {
                    m_screen->styles().apply(cursor.block());
                    cursor.setPosition(end_of_block(cursor), QTextCursor::KeepAnchor);
                    cursor.removeSelectedText();
                    at_line_end = true;
                }
                start = i += 3;
                continue;
            }
            qsizetype j = i + 2;
            long long column = 0;
            while (j < size && text.at(j) >= QLatin1Char('0') && text.at(j) <= QLatin1Char('9')) {
                column = std::min<long long>(column * 10 + (text.at(j).unicode() - '0'), INT_MAX);
                ++j;
            }
            if (j > i + 2 && j < size && text.at(j) == QLatin1Char('G')) {
                flush(i);
                put_in();
                to_start_of_block(cursor);
                const int line_length = cursor.block().length() - 1;
                const int moves = static_cast<int>(std::min<long long>(std::max<long long>(column - 1, 0), line_length));
                if (moves > 0)
                    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, moves);
                at_line_end = cursor.atBlockEnd();
                start = i = j + 1;
                continue;
            }
            ++i;
        } else {
            ++i;
        }
    }
    flush(size);
    put_in();
}

void TerminalSession::write_piece(QTextCursor& cursor, const QString& piece)
{
    const QString expanded = _expand_tabs(piece);
    // Text written inside a line replaces what stands to its right, as far
    // as it reaches; colour sequences take no room.
    const int remaining = end_of_block(cursor) - cursor.position();
    if (remaining > 0) {
        const int count = static_cast<int>(std::min<qsizetype>(ansi::visible_length(expanded), remaining));
        if (count > 0) {
            m_screen->styles().apply(cursor.block());
            cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, count);
            cursor.removeSelectedText();
        }
    }
    if (is_plain(expanded)) {
        m_screen->rows().insert_text(cursor, expanded);
    } else {
        ansi::StyledText styled;
        run_renderer().render(piece, styled);
        m_screen->rows().insert_styled(cursor, styled);
    }
    m_screen->rows().keep_scrollback();
}

ansi::RunRenderer& TerminalSession::run_renderer()
{
    const QStringList colours = palette();
    if (!m_run_renderer || !m_run_renderer->renders(colours, m_current_theme.fg, m_current_theme.bg))
        m_run_renderer.emplace(colours, m_current_theme.fg, m_current_theme.bg);
    return *m_run_renderer;
}

QString TerminalSession::_expand_tabs(const QString& text, int tab_width) const
{
    return ansi::expand_tabs(text, tab_width);
}

QString TerminalSession::_get_xterm_color(long long n) const
{
    return ansi::xterm_colour(n);
}

QString TerminalSession::_apply_ansi_colors(const QString& text) const
{
    return ansi::to_html(text, palette(), m_current_theme.fg, m_current_theme.bg);
}
