#pragma once

#include "terminal/ansi_renderer.h"

#include <QHash>
#include <QList>
#include <QTextCharFormat>

#include <optional>

class QTextBlock;
class QTextCursor;
class QTextDocument;

// The styles of screen lines written out of sight, kept aside until the
// lines are shown.
//
// A run of one format costs a line once as it goes into the document and
// again whenever the line is laid out, and the document lays out every line
// it keeps: a line of many coloured runs costs many times the same line
// plain. A large output shows only its newest lines, so the lines written
// far above them go in as plain text, their styled runs kept here, and are
// styled when they come into view, are copied or are written over; what the
// screen shows and what copying gives stay the same.
//
// A block's user state names its kept runs. When lines leave the top of the
// document, the block that takes a removed block's place takes its user
// state too, so the names stay with their lines.
class ScreenStyles {
public:
    explicit ScreenStyles(QTextDocument* document);

    // Writes the text of `styled` at `cursor`, which stands at the end of
    // its block, in the plain format, and keeps its styled stretches for
    // later.
    void write_plain(QTextCursor& cursor, const ansi::StyledText& styled);
    // The format the last character of `block` is kept for, when it is.
    std::optional<QTextCharFormat> kept_format_at_end(const QTextBlock& block) const;
    // Styles the runs kept for `block`.
    void apply(const QTextBlock& block);
    // Styles the runs kept for the blocks from the one at `from` to the one
    // at `to` (positions in the document); returns whether there were any.
    bool apply(int from, int to);
    // True while any runs are kept.
    bool any() const { return !m_kept.isEmpty(); }
    // Forgets every kept run: the document was emptied, or its blocks all
    // removed but `first`, which now holds other text.
    void forget(QTextBlock first);

private:
    struct Run {
        int start = 0;
        int length = 0;
        QTextCharFormat format;
    };

    bool apply(const QTextBlock& block, QTextCursor& cursor);
    void next_key();
    // Forgets the runs of blocks the document no longer holds, once there
    // are many more runs kept than blocks.
    void drop_unreachable();

    QTextDocument* m_document;
    QHash<int, QList<Run>> m_kept;
    int m_next_key = 0;
};
