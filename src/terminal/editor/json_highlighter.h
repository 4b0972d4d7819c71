#pragma once

#include "terminal/editor/rule_highlighter.h"

#include <QColor>
#include <QList>

// Colours JSON: strings, keys, true, false, null and numbers, then every
// brace and square bracket by its nesting depth, which carries from line to
// line.
class JsonHighlighter : public RuleHighlighter {
    Q_OBJECT

public:
    explicit JsonHighlighter(QTextDocument* parent = nullptr);

    // The bracket colours, one per depth, repeating.
    QList<QColor> rainbowColors;

protected:
    void highlightBlock(const QString& text) override;

private:
    void colour_bracket(qsizetype at, int depth);
};
