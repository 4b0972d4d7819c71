#pragma once

#include "terminal/editor/long_line_edit.h"

#include <QWidget>

class LineNumberArea;

// The editor's text area: a plain-text editor with a line-number gutter on
// its left, the cursor's line marked across the whole width, Tab inserting
// four spaces and, when `auto_indent` is on, Return carrying the line's
// indentation (one level more after a line ending in ":"). A long line is
// kept as rows (LongLineEdit); it has one number, beside its first row.
class CodeEditor : public LongLineEdit {
    Q_OBJECT

public:
    explicit CodeEditor(QWidget* parent = nullptr);

    // The gutter; a child of this editor.
    LineNumberArea* lineNumberArea = nullptr;
    // Read at every Return press; off until the owner switches it on.
    bool auto_indent = false;

    // Ten pixels plus the width of one digit per digit of the line count.
    int lineNumberAreaWidth() const;
    void lineNumberAreaPaintEvent(QPaintEvent* event);

public Q_SLOTS:
    // Makes room for the gutter; the argument is ignored.
    void updateLineNumberAreaWidth(int new_block_count);
    void updateLineNumberArea(const QRect& rect, int dy);
    void highlightCurrentLine();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The strip beside the text that shows the line numbers; the editor sizes
// and paints it.
class LineNumberArea : public QWidget {
    Q_OBJECT

public:
    explicit LineNumberArea(CodeEditor* editor);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CodeEditor* codeEditor;
};
