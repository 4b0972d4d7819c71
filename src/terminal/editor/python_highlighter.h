#pragma once

#include "terminal/editor/rule_highlighter.h"

// Colours Python source: names, keywords, calls, constants, decorators,
// strings, comments, numbers, imported module names, and triple-quoted
// strings that run over several lines.
class PythonHighlighter : public RuleHighlighter {
    Q_OBJECT

public:
    explicit PythonHighlighter(QTextDocument* parent = nullptr);

    QTextCharFormat docStringFormat;

protected:
    void highlightBlock(const QString& text) override;
};
