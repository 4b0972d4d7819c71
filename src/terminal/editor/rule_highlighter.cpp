#include "terminal/editor/rule_highlighter.h"

#include "terminal/text_rows.h"

#include <QColor>
#include <QTextBlock>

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
}

void RuleHighlighter::add_rule(const QString& pattern, const QTextCharFormat& format, int group)
{
    highlightingRules.append(HighlightingRule{rule_pattern(pattern), format, group});
}

bool RuleHighlighter::leave_long_line_plain()
{
    const QTextBlock block = currentBlock();
    if (!text_rows::continues_line(block) && !text_rows::continues_line(block.next()))
        return false;
    setCurrentBlockState(previousBlockState());
    return true;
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
