#include "terminal/editor/rule_highlighter.h"

#include "terminal/editor/deferring_layout.h"
#include "terminal/text_rows.h"

#include <QColor>
#include <QElapsedTimer>
#include <QTextBlock>

namespace {

// The state of a line not reached yet. Every line coloured, or passed over
// as a row, ends in a state of 0 or more, so colouring a line always
// changes its state, and Qt goes on to the next line.
constexpr int NOT_REACHED = -2;
// How many lines (and characters) are coloured in one go, and for how long
// at most before the event loop has its turn.
constexpr int LINES_A_STEP = 64;
constexpr int CHARACTERS_A_STEP = 8192;
constexpr qint64 SLICE_MS = 10;

} // namespace

QTextCharFormat foreground_format(const char* colour)
{
    QTextCharFormat format;
    format.setForeground(QColor(QString::fromLatin1(colour)));
    return format;
}

QRegularExpression rule_pattern(const QString& pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    expression.optimize();
    return expression;
}

RuleHighlighter::RuleHighlighter(QTextDocument* parent)
    : QSyntaxHighlighter(parent)
{
    if (!parent)
        return;
    m_reached = QTextCursor(parent);
    m_more.setSingleShot(true);
    m_more.setInterval(0);
    connect(&m_more, &QTimer::timeout, this, &RuleHighlighter::colour_more_lines);
    m_more.start();
}

void RuleHighlighter::colour_more_lines()
{
    // Recolouring a block moves a cursor through it, which would lay it
    // out, shown or not.
    const DeferringLayout::Hold out_of_view(document());
    QElapsedTimer clock;
    clock.start();
    while (!m_reached.isNull() && clock.elapsed() < SLICE_MS) {
        const QTextBlock first = document()->findBlock(m_reached.position());
        QTextBlock after = first;
        int characters = 0;
        for (int i = 0; i < LINES_A_STEP && after.isValid() && characters < CHARACTERS_A_STEP; ++i) {
            characters += after.length();
            after = after.next();
        }
        // A cursor made at a block, unlike one moved there, is not placed on
        // a line of the block's layout, so the block is not laid out for it.
        if (after.isValid())
            m_reached = QTextCursor(after);
        else
            m_reached = QTextCursor();
        // Qt colours each next line while the state a line ends in changes,
        // which it does for every line not reached before.
        for (QTextBlock block = first; block.isValid() && block != after; block = block.next()) {
            if (block.userState() < 0)
                rehighlightBlock(block);
        }
    }
    if (!m_reached.isNull())
        m_more.start();
}

void RuleHighlighter::add_rule(const QString& pattern, const QTextCharFormat& format, int group)
{
    highlightingRules.append(HighlightingRule{rule_pattern(pattern), format, group});
}

bool RuleHighlighter::leave_plain()
{
    const QTextBlock block = currentBlock();
    if (!m_reached.isNull() && block.position() >= m_reached.position()) {
        setCurrentBlockState(NOT_REACHED);
        return true;
    }
    if (text_rows::continues_line(block) || text_rows::continues_line(block.next())) {
        setCurrentBlockState(qMax(0, previousBlockState()));
        return true;
    }
    setCurrentBlockState(0);
    return false;
}

void RuleHighlighter::apply_rules(const QString& text)
{
    for (const HighlightingRule& rule : std::as_const(highlightingRules)) {
        QRegularExpressionMatchIterator matches = rule.pattern.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const qsizetype start = match.capturedStart(rule.group);
            const qsizetype length = match.capturedEnd(rule.group) - start;
            if (start >= 0 && length > 0)
                setFormat(int(start), int(length), rule.format);
        }
    }
}
