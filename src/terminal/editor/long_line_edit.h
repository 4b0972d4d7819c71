#pragma once

#include <QPlainTextEdit>

#include <functional>
#include <vector>

class QTextBlock;

// A plain-text view that keeps each line longer than LONG_LINE characters
// as rows (text_rows), so that nothing it lays out, however long the line,
// is more than a few thousand characters: a line of megabytes opens,
// scrolls and takes keys at once. The rows of a line act as the rows of a
// wrapped line: the text the view gives (text(), copying) joins them, and
// keys that delete or move across a cut reach the character beyond it.
class LongLineEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    // Lines up to this many characters stay one block.
    static constexpr qsizetype LONG_LINE = 4096;

    explicit LongLineEdit(QWidget* parent = nullptr);

    // Shows `text`, lines separated by "\n", with nothing to undo.
    void set_text(const QString& text);
    // The text shown: lines separated by "\n", the rows of each line
    // joined, every other character as it stands (a no-break space stays
    // one, unlike in the plain-text export).
    QString text() const;

    // The number of lines, and the line (from 0) that `block` belongs to.
    int line_count() const;
    int line_number(const QTextBlock& block) const;
    // The whole text of the line that `block` belongs to.
    QString line_text(const QTextBlock& block) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

    // Runs `edit`, which puts text at the cursor, as one step to undo. A
    // line break it makes starts a line of its own, also inside a row,
    // which the new block would otherwise continue; a line it makes long is
    // cut into rows.
    void insert_lines(const std::function<void()>& edit);

private:
    // Runs the base class's handling of a key that moves by one character
    // again while the move only crossed a cut, so that each press reaches
    // another place in the line.
    void move_past_cuts(QKeyEvent* event, int step);
    // Cuts each block from number `first` to `last` that is too long into
    // rows; returns whether it cut any.
    bool cut_long_blocks(int first, int last);
    // Whether a cut lies between the positions `start` and `end`.
    bool cut_between(int start, int end) const;
    void forget_rows() const { m_rows_known = false; }
    void know_rows() const;

    // Whether the document may hold rows; while not, a line is a block.
    bool m_may_hold_rows = false;
    // set_text() is putting in text whose rows it knows.
    bool m_setting_text = false;
    // The numbers of the blocks that continue a line, ascending, while
    // m_rows_known.
    mutable std::vector<int> m_rows;
    mutable bool m_rows_known = true;
    mutable int m_known_block_count = 1;
};
