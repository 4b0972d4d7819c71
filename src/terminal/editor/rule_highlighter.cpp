#include "terminal/editor/rule_highlighter.h"

#include "terminal/editor/deferring_layout.h"
#include "terminal/text_rows.h"

#include <QColor>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// The state of a line about to be coloured in a step. Every line coloured,
// or passed over as a row, ends in a state of 0 or more, so colouring it
// changes its state, and Qt goes on to the next line.
constexpr int UNCOLOURED = -1;
// How many lines (and characters) are coloured in one go, and for how long
// at most before the event loop has its turn.
constexpr int LINES_A_STEP = 64;
constexpr int CHARACTERS_A_STEP = 8192;
constexpr qint64 SLICE_MS = 10;

bool fills_a_step(int lines, qsizetype characters)
{
    return lines >= LINES_A_STEP || characters >= CHARACTERS_A_STEP;
}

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
    , m_colours_in_steps(parent != nullptr)
{
    if (!parent)
        return;
    m_reached = QTextCursor(parent);
    m_more.setSingleShot(true);
    m_more.setInterval(0);
    connect(&m_more, &QTimer::timeout, this, &RuleHighlighter::colour_more_lines);
    m_more.start();
    // Qt colours the lines an edit touches, and those after while their
    // state changes, in its own answer to the document's report of the
    // edit, which comes before this one: each edit has a step of its own.
    m_edits = connect(parent, &QTextDocument::contentsChange, this, &RuleHighlighter::start_a_go);
}

RuleHighlighter::~RuleHighlighter()
{
    // Qt's highlighter takes its colours off the document as it goes, which
    // the document reports as an edit.
    disconnect(m_edits);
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
        int lines = 0;
        qsizetype characters = 0;
        // A line an edit left with its old colours is coloured anew, as one
        // never coloured.
        while (after.isValid() && !fills_a_step(lines, characters)) {
            after.setUserState(UNCOLOURED);
            ++lines;
            characters += after.length();
            after = after.next();
        }
        // A cursor made at a block, unlike one moved there, is not placed on
        // a line of the block's layout, so the block is not laid out for it.
        if (after.isValid())
            m_reached = QTextCursor(after);
        else
            m_reached = QTextCursor();
        // Qt colours each next line while the state a line ends in
        // changes, up to the lines not reached. A step is a go of its own.
        rehighlightBlock(first);
        start_a_go();
    }
    if (!m_reached.isNull())
        m_more.start();
}

void RuleHighlighter::start_a_go()
{
    m_lines_this_go = 0;
    m_characters_this_go = 0;
}

void RuleHighlighter::keep_current_colours()
{
    // Qt gives the block the formats set here in place of its own.
    const QList<QTextLayout::FormatRange> formats = currentBlock().layout()->formats();
    for (const QTextLayout::FormatRange& range : formats)
        setFormat(range.start, range.length, range.format);
}

void RuleHighlighter::add_rule(const QString& pattern, const QTextCharFormat& format, int group)
{
    highlightingRules.append(HighlightingRule{rule_pattern(pattern), format, group});
}

bool RuleHighlighter::leave_plain()
{
    const QTextBlock block = currentBlock();
    if (!m_reached.isNull() && block.position() >= m_reached.position()) {
        keep_current_colours();
        return true;
    }
    if (m_colours_in_steps) {
        // Qt goes on through every line whose state the edit changes, to
        // the end of the file at worst: past a step's worth, the background
        // colouring takes over from here, and the line keeping its state
        // ends Qt's run.
        if (fills_a_step(m_lines_this_go, m_characters_this_go)) {
            m_reached = QTextCursor(block);
            m_more.start();
            keep_current_colours();
            return true;
        }
        ++m_lines_this_go;
        m_characters_this_go += block.length();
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
