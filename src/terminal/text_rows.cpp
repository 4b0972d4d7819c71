/*
 * Records that a text block continues a line as a custom property of its block format.
 */
#include "terminal/text_rows.h"

#include <QTextBlock>

namespace {

constexpr int CONTINUES_LINE = QTextFormat::UserProperty + 1;

} // namespace

namespace text_rows {

bool continues_line(const QTextBlock& block)
{
    // An absent property reads as false, so an unmarked block starts a line.
    return block.blockFormat().boolProperty(CONTINUES_LINE);
}

QTextBlockFormat continuing(QTextBlockFormat format)
{
    format.setProperty(CONTINUES_LINE, true);
    return format;
}

QTextBlockFormat starting_line(QTextBlockFormat format)
{
    format.clearProperty(CONTINUES_LINE);
    return format;
}

} // namespace text_rows
