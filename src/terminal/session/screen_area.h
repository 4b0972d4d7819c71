#pragma once

#include "terminal/session/screen_rows.h"

#include <QTextEdit>

class QTimer;

// A session's output area: a read-only text view whose lines are kept by a
// ScreenRows, with rows as wide as the view. Copying joins the rows of a
// line again. Lines written out of sight are styled as they come into view
// or are copied.
class ScreenArea : public QTextEdit {
    Q_OBJECT

public:
    explicit ScreenArea(QWidget* parent = nullptr);

    ScreenRows& rows() { return m_rows; }
    const ScreenRows& rows() const { return m_rows; }
    ScreenStyles& styles() { return m_rows.styles(); }

    // Styles the lines in view that were written out of sight.
    void style_shown_lines();
    // How many lines at the end of the text the view shows at most; a
    // generous screenful while the view is not shown.
    qsizetype lines_in_sight() const;
    // Shows the scroll bar before `lines` more lines of `characters` in all
    // are written when they will need it: the bar takes its width from the
    // text, and all that was laid out without it would be laid out again.
    // Until lines_written().
    void make_room_for(qsizetype lines, qsizetype characters);
    void lines_written();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Takes the number of characters a row of the view holds now; the rows
    // written are cut again once control is back in the event loop (a
    // resize can come from laying out the document being written).
    void update_row_width();
    void reflow();

    // Styling a line can move the view, which styles the lines then in view.
    bool m_styling = false;
    // make_room_for() showed the scroll bar, which lines_written() leaves to
    // come and go again.
    bool m_bar_held = false;
    ScreenRows m_rows;
    QTimer* m_reflow_timer;
};
