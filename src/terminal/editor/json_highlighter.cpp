/*
 * Colours JSON one line at a time in two passes: the pattern rules first, then a scan that colours
 * brackets by depth. The scan starts from the depth stored by the previous line and stores its own
 * for the next; the first line's state of -1 counts as 0.
 */
#include "terminal/editor/json_highlighter.h"

namespace {

// A backslash takes the next character with it, so an escaped quote does not end the string.
const QString STRING_PATTERN = QStringLiteral(R"(("[^"\\]*(\\.[^"\\]*)*"))");

} // namespace

JsonHighlighter::JsonHighlighter(QTextDocument* parent)
    : RuleHighlighter(parent)
{
    rainbowColors = {QColor(QStringLiteral("#FFD700")), QColor(QStringLiteral("#da70d6")),
                     QColor(QStringLiteral("#179fff"))};
    add_rule(STRING_PATTERN, foreground_format("#CE9178"));
    add_rule(QStringLiteral(R"(\b(true|false|null)\b)"), foreground_format("#569CD6"));
    add_rule(QStringLiteral(R"(\b-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?\b)"), foreground_format("#B5CEA8"));
    // Group 1 is the quoted key without the spaces and colon after it.
    add_rule(STRING_PATTERN + QStringLiteral(R"(\s*:)"), foreground_format("#9CDCFE"), 1);
}

void JsonHighlighter::colour_bracket(qsizetype at, int depth)
{
    QTextCharFormat format;
    // Colours repeat: with three, depth 3 gets the first again. The list must not be empty.
    format.setForeground(rainbowColors.at(depth % rainbowColors.size()));
    setFormat(int(at), 1, format);
}

void JsonHighlighter::highlightBlock(const QString& text)
{
    if (leave_plain())
        return;
    apply_rules(text);

    // Brackets by depth; braces and square brackets share one counter, and
    // nothing inside a string counts.
    int depth = qMax(0, previousBlockState());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            i += 2;
            continue;
        }
        if (c == QLatin1Char('"')) {
            ++i;
            // An unclosed string runs to the end of the line; the next line starts outside it, as
            // the state holds depth alone.
            while (i < size) {
                if (text.at(i) == QLatin1Char('\\'))
                    i += 2;
                else if (text.at(i) == QLatin1Char('"'))
                    break;
                else
                    ++i;
            }
            ++i;
            continue;
        }
        if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            colour_bracket(i, depth);
            ++depth;
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            // A closer takes its opener's colour; one without an opener the
            // first colour.
            if (depth > 0)
                --depth;
            colour_bracket(i, depth);
        }
        ++i;
    }
    // When this value changes, Qt highlights the following line again, so a new bracket recolours
    // what comes below.
    setCurrentBlockState(depth);
}
