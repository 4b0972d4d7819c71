#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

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
//
// The lines of the document it is made for are coloured in order, a few at
// a time while the event loop is otherwise idle, so that a file of tens of
// megabytes opens and takes keys at once; a line not reached yet shows
// plain. Edits recolour as usual up to the lines not reached, and at most
// a step's worth of lines each: an edit that changes the state of the
// lines after it (an opened string) leaves the rest with the colours they
// had and hands them back to the background colouring. Colouring lays out
// no line: the view lays out a line when it shows it.
class RuleHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    // Attached to `parent`, which it then colours; none without one (a
    // document given later is coloured whole, at once).
    explicit RuleHighlighter(QTextDocument* parent = nullptr);
    ~RuleHighlighter() override;

    QList<HighlightingRule> highlightingRules;

    // Whether every line has been coloured (and edits are coloured as they
    // come).
    bool all_lines_coloured() const { return m_reached.isNull(); }

protected:
    void add_rule(const QString& pattern, const QTextCharFormat& format, int group = 0);
    // Whether the current block is left uncoloured: a line not reached
    // yet, or not in this go, keeps its colours and state (plain for one
    // never coloured); a row of a line the editor keeps as rows, which
    // coloured by itself would misread a string or bracket that spans a
    // cut, shows plain. A row passes the state its line starts with to the
    // lines after, which are coloured as usual.
    bool leave_plain();
    // Colours every non-overlapping match of every rule in `text`, in rule
    // order. Positions are in UTF-16 units, as the document counts them, so
    // characters beyond U+FFFF shift nothing.
    void apply_rules(const QString& text);

private:
    void colour_more_lines();
    // Starts counting the lines coloured in one go anew.
    void start_a_go();
    void keep_current_colours();

    // Whether the document is coloured a step at a time, or whole at once.
    const bool m_colours_in_steps;
    // The lines before it are coloured; null once all are.
    QTextCursor m_reached;
    QTimer m_more;
    // The lines and characters coloured in this go: in Qt's answer to one
    // edit, or in one step.
    int m_lines_this_go = 0;
    qsizetype m_characters_this_go = 0;
    QMetaObject::Connection m_edits;
};
