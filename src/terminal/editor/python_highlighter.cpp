#include "terminal/editor/python_highlighter.h"

namespace {

// The state a line ends in: outside a triple-quoted string, or inside one
// opened by three double quotes or by three apostrophes.
enum TripleQuoteState { OUTSIDE = 0, IN_DOUBLE = 1, IN_SINGLE = 2 };

const QString TRIPLE_DOUBLE = QStringLiteral("\"\"\"");
const QString TRIPLE_SINGLE = QStringLiteral("'''");
constexpr int DELIMITER_LENGTH = 3;

// The first triple-quote delimiter at or after `from`, and its kind.
qsizetype find_opening(const QString& text, qsizetype from, int& state)
{
    const qsizetype double_at = text.indexOf(TRIPLE_DOUBLE, from);
    const qsizetype single_at = text.indexOf(TRIPLE_SINGLE, from);
    if (double_at >= 0 && (single_at < 0 || double_at < single_at)) {
        state = IN_DOUBLE;
        return double_at;
    }
    if (single_at >= 0) {
        state = IN_SINGLE;
        return single_at;
    }
    return -1;
}

} // namespace

PythonHighlighter::PythonHighlighter(QTextDocument* parent)
    : RuleHighlighter(parent)
{
    add_rule(QStringLiteral(R"(\b[a-zA-Z_][a-zA-Z0-9_]*\b)"), foreground_format("#9CDCFE"));
    add_rule(QStringLiteral(R"(\b(if|else|elif|while|for|return|try|except|finally|break|continue|pass|raise|)"
                            R"(yield|await|async|import|from|as)\b)"),
             foreground_format("#C586C0"));
    add_rule(QStringLiteral(R"(\b(def|class|lambda|with|in|is|not|and|or|global|nonlocal|del|assert)\b)"),
             foreground_format("#569CD6"));
    add_rule(QStringLiteral(R"(\b([a-zA-Z_][a-zA-Z0-9_]*)(?=\s*\())"), foreground_format("#DCDCAA"));
    add_rule(QStringLiteral(R"(\b[A-Z][a-zA-Z0-9_]*\b)"), foreground_format("#4EC9B0"));
    add_rule(QStringLiteral(R"(\b[A-Z_][A-Z0-9_]*\b)"), foreground_format("#FFFFFF"));
    add_rule(QStringLiteral(R"(\b(True|False|None|self|cls)\b)"), foreground_format("#569CD6"));
    add_rule(QStringLiteral(R"(@[a-zA-Z_][a-zA-Z0-9_]*)"), foreground_format("#DCDCAA"));
    add_rule(QStringLiteral(R"((\".*?\"|\'.*?\'))"), foreground_format("#CE9178"));
    add_rule(QStringLiteral(R"((#.*$))"), foreground_format("#6A9955"));
    add_rule(QStringLiteral(R"(\b\d+(\.\d+)?\b)"), foreground_format("#B5CEA8"));
    add_rule(QStringLiteral(R"(\b(import|from)\s+([a-zA-Z0-9_.]+))"), foreground_format("#FFFFFF"), 2);
    docStringFormat = foreground_format("#CE9178");
}

void PythonHighlighter::highlightBlock(const QString& text)
{
    if (leave_plain())
        return;
    apply_rules(text);

    // Triple-quoted strings: found as plain delimiters anywhere in the line
    // (in comments and one-line strings too); only the kind that opened a
    // string closes it.
    setCurrentBlockState(OUTSIDE);
    const int previous = previousBlockState();
    int state = OUTSIDE;
    qsizetype start_index = -1;
    if (previous == IN_DOUBLE || previous == IN_SINGLE) {
        state = previous;
        start_index = 0;
    } else {
        start_index = find_opening(text, 0, state);
    }

    while (start_index >= 0) {
        const QString& delimiter = state == IN_DOUBLE ? TRIPLE_DOUBLE : TRIPLE_SINGLE;
        // Only a string carried over from the line before can close at the
        // line's very first character.
        const qsizetype offset = (previous != state || start_index > 0) ? DELIMITER_LENGTH : 0;
        const qsizetype end = text.indexOf(delimiter, start_index + offset);
        if (end < 0) {
            setCurrentBlockState(state);
            setFormat(int(start_index), int(text.size() - start_index), docStringFormat);
            break;
        }
        const qsizetype length = end + DELIMITER_LENGTH - start_index;
        setFormat(int(start_index), int(length), docStringFormat);
        setCurrentBlockState(OUTSIDE);
        start_index = find_opening(text, start_index + length, state);
    }
}
