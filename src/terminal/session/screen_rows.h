#pragma once

#include "terminal/ansi_renderer.h"
#include "terminal/session/screen_styles.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

class QTextBlock;
class QTextCursor;
class QTextDocument;

// The lines of a terminal screen, kept in the blocks of its document.
//
// A line is one block while it is at most LONG_LINE characters long; Qt
// wraps it at the screen's width and wraps it again when the width changes.
// A longer line is kept as rows, one block each, cut where the wrap would
// cut it (after a blank, else at the width), the rows after the first
// marked as continuing the line. Laying out one block costs, for each row it
// wraps into, time in proportion to the rest of the block when that rest
// has no blank, so a huge block costs the square of its length; rows keep
// the cost linear, and let the scrollback limit, which counts blocks, keep
// the newest rows of a line that alone would fill it.
class ScreenRows {
public:
    // Lines up to this many characters stay one block.
    static constexpr qsizetype LONG_LINE = 4096;
    // The fewest characters a row holds, whatever the screen's width.
    static constexpr int MIN_WIDTH = 20;

    explicit ScreenRows(QTextDocument* document);

    int width() const { return m_width; }
    // Sets how many characters a row holds; returns whether that changed.
    // reflow() cuts the rows already written to the new width.
    bool set_width(int width);
    void reflow();

    // The styles of the lines written out of sight. Styling them changes no
    // text, so a view may style what it copies.
    ScreenStyles& styles() const { return m_styles; }

    // Writes `text`, which holds no line break, at `cursor` in the plain
    // format, cutting the line into rows when it is or becomes long. At the
    // end of a line, a long text is cut as it goes in, a piece at a time:
    // it is never copied whole.
    void insert_text(QTextCursor& cursor, QStringView text);
    // Writes styled text, which holds no line break, at `cursor`, cutting
    // the line into rows when it becomes long. Out of sight, a line that
    // stays one block is written plain and styled when shown.
    void insert_styled(QTextCursor& cursor, const ansi::StyledText& styled, bool out_of_sight = false);
    // Ends the cursor's line and starts a new one after it.
    void new_line(QTextCursor& cursor);
    // Drops the oldest blocks once the document holds twice as many as its
    // scrollback limit keeps. Qt drops them only after laying them out; many
    // rows written at once are better dropped before.
    void keep_scrollback();

    // The screen's text: lines separated by line feeds, the rows of a line
    // joined, every character as written.
    QString text() const;
    // The text of the selection of `cursor` likewise.
    QString text(const QTextCursor& cursor) const;

    static bool continues_line(const QTextBlock& block);

private:
    // Writes `text` at the end of the block of `cursor`, the line's last,
    // holding `head`, cut into rows as the whole line would be.
    void append_rows(QTextCursor& cursor, QStringView head, QStringView text);
    // Cuts the block at `position` into rows when it is too long; returns
    // where its last row ends.
    int cut_block(int position);
    QString text_between(int start, int end) const;

    QTextDocument* m_document;
    mutable ScreenStyles m_styles;
    // An ordinary terminal's width until the screen's own is known.
    int m_width = 80;
};

namespace screen_rows {

// The length of the first row of `text` in rows of `width` characters: up
// to and with the last blank that fits (a blank just past the width fits,
// and the blanks right after it stay on the row, as the wrap hangs them
// past the edge), else `width` characters (UTF-16 units; one fewer, or one
// more on rows of one, where the cut would part the two halves of a
// character beyond U+FFFF). All of `text` when it fits.
qsizetype first_row_length(QStringView text, qsizetype width);

// Where the rows of `text` start: 0, then the start of each further row.
QList<qsizetype> row_starts(QStringView text, qsizetype width);

// The rows of one line made of `head` followed by `text`, one at a time,
// as row_starts cuts them, without joining the two or listing the rows:
// `head` is short (the part of the line already written), `text` may be
// of any length.
class RowWalker {
public:
    RowWalker(QStringView head, QStringView text, qsizetype width);
    // The start of the next row after the first (an offset into the whole
    // line); false after the last.
    bool next(qsizetype& start);

private:
    // The line from `at` on, as far as cutting a row there looks.
    QStringView from(qsizetype at) const;

    QStringView m_head;
    QStringView m_text;
    qsizetype m_width;
    // The head and the start of the text, for the rows that start in the
    // head.
    QString m_joined;
    qsizetype m_start = 0;
};

// Joins each run of screen writes that hold no control character but line
// feeds into one write. Such a write moves nothing back, so it ends at the
// end of the screen, where the next write starts anyway; and a program's
// long line, read in many pieces, is then one text, of which the rows the
// scrollback would drop at once are never written. A write of
// STANDS_ALONE characters or more is left as it is: it is long enough
// alone, and joining would copy it.
inline constexpr qsizetype STANDS_ALONE = 1 << 20;
void join_plain_writes(QStringList& writes);

// Whether `writes`, each made at the end of the screen, leave its last line
// holding text; nothing when that depends on what the screen holds: no
// writes, or a last line that moves back in the line or holds escape
// sequences, which may write nothing.
std::optional<bool> ends_line_open(const QStringList& writes);

// The number of line feeds in `text`.
qsizetype line_feeds(QStringView text);

// Stands in `feeds` for a write whose line feeds are not counted yet.
inline constexpr qsizetype UNCOUNTED = -1;

// Drops from the front of `writes` every line but the last `kept`, when
// they hold at least that many line feeds; returns whether it did. Every
// move stays inside the last line, so what is left then replaces the whole
// screen, and what a write does after a line feed does not depend on what
// it did before it. `feeds` holds the number of line feeds in each write,
// or UNCOUNTED, and is kept in step; the writes dropped whole are never
// counted.
bool drop_all_but_last_lines(QStringList& writes, QList<qsizetype>& feeds, int kept);

} // namespace screen_rows
