#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextDocument>

// One colouring rule: every match of `pattern` in a line takes `format`, on
// the span of capture group `group` (0: the whole match).
struct HighlightingRule {
    QRegularExpression pattern;
    QTextCharFormat format;
    int group = 0;
};

// A format that sets only the text colour, from "#rrggbb".
QTextCharFormat foreground_format(const char* colour);

// A pattern of the editor's rules, prepared once: Perl-like syntax with
// \d, \w, \s and \b following Unicode.
QRegularExpression rule_pattern(const QString& pattern);

// The part the editor's highlighters share: an ordered rule list applied to
// each line, a later rule overriding the colour an earlier one gave.
class RuleHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    // Attached to `parent`, which it then colours; none without one.
    explicit RuleHighlighter(QTextDocument* parent = nullptr);

    QList<HighlightingRule> highlightingRules;

protected:
    void add_rule(const QString& pattern, const QTextCharFormat& format, int group = 0);
    // A line the editor keeps as rows is left uncoloured: a row coloured by
    // itself would misread a string or bracket that spans a cut. The state
    // the line starts with passes through it to the lines after, which are
    // coloured as usual. Returns whether the current block is such a row.
    bool leave_long_line_plain();
    // Colours every non-overlapping match of every rule in `text`, in rule
    // order. Positions are in UTF-16 units, as the document counts them, so
    // characters beyond U+FFFF shift nothing.
    void apply_rules(const QString& text);
};
