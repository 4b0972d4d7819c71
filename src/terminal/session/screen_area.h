#pragma once

#include "terminal/session/screen_rows.h"

#include <QTextEdit>

class QTimer;

// A session's output area: a read-only text view whose lines are kept by a
// ScreenRows, with rows as wide as the view. Copying joins the rows of a
// line again.
class ScreenArea : public QTextEdit {
    Q_OBJECT

public:
    explicit ScreenArea(QWidget* parent = nullptr);

    ScreenRows& rows() { return m_rows; }
    const ScreenRows& rows() const { return m_rows; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Takes the number of characters a row of the view holds now; the rows
    // written are cut again once control is back in the event loop (a
    // resize can come from laying out the document being written).
    void update_row_width();
    void reflow();

    ScreenRows m_rows;
    QTimer* m_reflow_timer;
};
