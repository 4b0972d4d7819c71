#pragma once

#include <QTextBlockFormat>

class QTextBlock;

// A line too long to lay out as one block of a text document is kept as
// rows, one block each, the rows after the first marked as continuing the
// line. Qt lays out a block whole at every change to it, at a cost that
// grows faster than its length where it wraps a long stretch without a
// blank; rows keep every layout small. The terminal's screen and the
// editor and pager mark rows alike.
namespace text_rows {

// Whether `block` continues the line of the block before it.
bool continues_line(const QTextBlock& block);

// `format` marked as continuing the line of the block before.
QTextBlockFormat continuing(QTextBlockFormat format);

// `format` marked as starting a line of its own.
QTextBlockFormat starting_line(QTextBlockFormat format);

} // namespace text_rows
