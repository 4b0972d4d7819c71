#include "terminal/session/terminal_session.h"

#include "terminal/ansi_renderer.h"
#include "terminal/session/screen_area.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

const QChar ESC(0x1b);

// Printed text held back before it is written to the output area at once.
constexpr qsizetype SCREEN_BATCH = 1 << 20;

// Text that needs no rendering: printable characters that a text cursor
// would not treat specially. Everything else is rendered into styled runs.
bool is_plain(const QString& piece)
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
    write_to_screen(m_pending_line.output(text));
}

void TerminalSession::print_program_output(quint64 run, const QString& text)
{
    if (_capture_mode) {
        _captured_output.program_output(run, text);
        return;
    }
    write_to_screen(m_pending_line.output(text));
}

void TerminalSession::print_line(const QString& text)
{
    if (_capture_mode) {
        _captured_output.line(text);
        return;
    }
    write_to_screen(m_pending_line.line(text));
}

void TerminalSession::clear_output()
{
    m_screen_writes.clear();
    m_screen_buffered = 0;
    m_screen_replaced = false;
    m_flush_timer->stop();
    output_area->clear();
    m_pending_line.reset();
}

void TerminalSession::write_to_screen(const QString& text)
{
    // Laying out lines is what costs; batching lets lines that the
    // scrollback limit drops anyway never be laid out, and lets one layout
    // pass serve many writes. A full batch first drops the lines the
    // scrollback would drop, and is laid out only when that leaves it full.
    if (!text.isEmpty())
        ++m_screen_texts;
    m_screen_writes.append(text);
    m_screen_buffered += text.size() + 1;
    const bool full = m_screen_buffered >= SCREEN_BATCH
        && !(drop_lines_past_scrollback() && m_screen_buffered < SCREEN_BATCH);
    if (full)
        flush_output();
    else if (!m_flush_timer->isActive())
        m_flush_timer->start();
}

bool TerminalSession::drop_lines_past_scrollback()
{
    if (!screen_rows::drop_all_but_last_lines(m_screen_writes, output_area->document()->maximumBlockCount()))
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
    if (m_screen_writes.isEmpty())
        return;
    m_flush_timer->stop();
    const bool replaces_screen = drop_lines_past_scrollback() || m_screen_replaced;
    m_screen_replaced = false;
    QStringList writes = std::move(m_screen_writes);
    m_screen_writes = QStringList();
    m_screen_buffered = 0;
    screen_rows::join_plain_writes(writes);

    QTextCursor cursor = output_area->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (replaces_screen) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.setBlockCharFormat(QTextCharFormat());
    }

    for (const QString& text : writes) {
        to_end(cursor);
        render(cursor, text);
    }
    cursor.endEditBlock();

    output_area->setTextCursor(cursor);
    QScrollBar* bar = output_area->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TerminalSession::render(QTextCursor& cursor, const QString& text)
{
    // Control tokens: CR, LF, ESC "[K" and ESC "[" digits "G"; everything
    // between them is text.
    const qsizetype size = text.size();
    qsizetype start = 0;
    auto flush = [&](qsizetype end) {
        if (end > start)
            write_piece(cursor, text.mid(start, end - start));
    };
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            flush(i);
            to_start_of_block(cursor);
            start = ++i;
        } else if (c == QLatin1Char('\n')) {
            flush(i);
            cursor.setPosition(end_of_block(cursor));
            m_screen->rows().new_line(cursor);
            start = ++i;
        } else if (c == ESC && i + 2 < size && text.at(i + 1) == QLatin1Char('[')) {
            if (text.at(i + 2) == QLatin1Char('K')) {
                flush(i);
                const int end = end_of_block(cursor);
                if (cursor.position() < end) {
                    cursor.setPosition(end, QTextCursor::KeepAnchor);
                    cursor.removeSelectedText();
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
                to_start_of_block(cursor);
                const int line_length = cursor.block().length() - 1;
                const int moves = static_cast<int>(std::min<long long>(std::max<long long>(column - 1, 0), line_length));
                if (moves > 0)
                    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, moves);
                start = i = j + 1;
                continue;
            }
            ++i;
        } else {
            ++i;
        }
    }
    flush(size);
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
            cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, count);
            cursor.removeSelectedText();
        }
    }
    if (is_plain(expanded))
        m_screen->rows().insert_text(cursor, expanded);
    else
        m_screen->rows().insert_runs(cursor, run_renderer().runs(piece));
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
