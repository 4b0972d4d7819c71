#include "terminal/session/terminal_session.h"

#include "terminal/ansi_renderer.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>
#include <climits>

namespace {

const QChar ESC(0x1b);

// Text that needs no markup: printable characters that rich text would not
// treat specially. Everything else takes the HTML path.
bool is_plain(const QString& piece)
{
    for (const QChar c : piece) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == '&' || u == '<' || u == '>' || u == 0x2028 || u == 0x2029
            || u == 0xfffc)
            return false;
    }
    return true;
}

} // namespace

void TerminalSession::print_output(const QString& text)
{
    if (_capture_mode) {
        _captured_output.append(text);
        return;
    }
    if (m_line_pending && !text.isEmpty()) {
        m_line_pending = false;
        if (!text.startsWith(QLatin1Char('\n')) && !text.startsWith(QLatin1Char('\r'))) {
            write_to_screen(QLatin1Char('\n') + text);
            return;
        }
    }
    write_to_screen(text);
}

void TerminalSession::print_line(const QString& text)
{
    if (_capture_mode) {
        _captured_output.append(text);
        return;
    }
    write_to_screen(m_line_pending ? QLatin1Char('\n') + text : text);
    m_line_pending = true;
}

void TerminalSession::clear_output()
{
    output_area->clear();
    m_line_pending = false;
}

void TerminalSession::write_to_screen(const QString& text)
{
    QTextCursor cursor = output_area->textCursor();
    cursor.movePosition(QTextCursor::End);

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
            cursor.movePosition(QTextCursor::StartOfBlock);
            start = ++i;
        } else if (c == QLatin1Char('\n')) {
            flush(i);
            cursor.movePosition(QTextCursor::EndOfBlock);
            cursor.insertBlock();
            start = ++i;
        } else if (c == ESC && i + 2 < size && text.at(i + 1) == QLatin1Char('[')) {
            if (text.at(i + 2) == QLatin1Char('K')) {
                flush(i);
                cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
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
                cursor.movePosition(QTextCursor::StartOfBlock);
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

    output_area->setTextCursor(cursor);
    QScrollBar* bar = output_area->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TerminalSession::write_piece(QTextCursor& cursor, const QString& piece)
{
    const QString expanded = _expand_tabs(piece);
    // Text written inside a line replaces what stands to its right, as far
    // as it reaches; colour sequences take no room.
    if (!cursor.atBlockEnd()) {
        const int remaining = cursor.block().position() + cursor.block().length() - 1 - cursor.position();
        const int count = static_cast<int>(std::min<qsizetype>(ansi::visible_length(expanded), remaining));
        if (count > 0) {
            cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, count);
            cursor.removeSelectedText();
        }
    }
    if (is_plain(expanded)) {
        // The same as the rendered fragment of uncoloured text, without the
        // cost of reading markup: blanks as no-break spaces, no format.
        QString text = expanded;
        text.replace(QLatin1Char(' '), QChar(QChar::Nbsp));
        cursor.insertText(text, QTextCharFormat());
    } else {
        cursor.insertHtml(_apply_ansi_colors(piece));
    }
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
