#include "terminal/session/screen_area.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QTimer>

#include <cmath>

ScreenArea::ScreenArea(QWidget* parent)
    : QTextEdit(parent)
    , m_rows(document())
    , m_reflow_timer(new QTimer(this))
{
    m_reflow_timer->setSingleShot(true);
    m_reflow_timer->setInterval(0);
    connect(m_reflow_timer, &QTimer::timeout, this, &ScreenArea::reflow);
    update_row_width();
}

void ScreenArea::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    update_row_width();
}

void ScreenArea::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        update_row_width();
}

QMimeData* ScreenArea::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    data->setText(m_rows.text(textCursor()));
    data->setHtml(QTextDocumentFragment(textCursor()).toHtml());
    return data;
}

void ScreenArea::update_row_width()
{
    // A view never laid out (a tab never shown) has a made-up size; its rows
    // keep the width they start with until it gets a real one.
    if (!testAttribute(Qt::WA_Resized))
        return;
    // The width as if the scroll bar were shown: it comes and goes with the
    // length of the text, and rows would be cut again each time.
    int width = viewport()->width();
    if (!verticalScrollBar()->isVisibleTo(this))
        width -= verticalScrollBar()->sizeHint().width();
    const qreal text_width = width - 2 * document()->documentMargin();
    const qreal advance = QFontMetricsF(document()->defaultFont()).horizontalAdvance(QLatin1Char('M'));
    const int characters = advance > 0 ? static_cast<int>(std::floor(text_width / advance)) : 0;
    if (m_rows.set_width(characters))
        m_reflow_timer->start();
}

void ScreenArea::reflow()
{
    QScrollBar* bar = verticalScrollBar();
    const bool at_bottom = bar->value() == bar->maximum();
    m_rows.reflow();
    if (at_bottom)
        bar->setValue(bar->maximum());
}
