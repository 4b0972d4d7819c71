#pragma once

#include "terminal/editor/rule_highlighter.h"

// Colours shell scripts line by line: keywords, builtin commands, quoted
// strings, variables, comments and numbers.
class ShellHighlighter : public RuleHighlighter {
    Q_OBJECT

public:
    explicit ShellHighlighter(QTextDocument* parent = nullptr);

protected:
    void highlightBlock(const QString& text) override;
};
