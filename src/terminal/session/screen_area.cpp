#include "terminal/session/screen_area.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QTimer>

#include <cmath>
#include <utility>

ScreenArea::ScreenArea(QWidget* parent)
    : QTextEdit(parent)
    , m_rows(document())
    , m_reflow_timer(new QTimer(this))
{
    m_reflow_timer->setSingleShot(true);
    m_reflow_timer->setInterval(0);
    connect(m_reflow_timer, &QTimer::timeout, this, &ScreenArea::reflow);
    // The view shows what the scroll bar's value says: every move of it
    // is seen here before the view is drawn.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ScreenArea::style_shown_lines);
    update_row_width();
}

void ScreenArea::style_shown_lines()
{
    if (m_styling || !m_rows.styles().any() || !isVisible())
        return;
    m_styling = true;
    // A styled line may take other room than it did plain, and bring other
    // lines into view; a few rounds settle it.
    for (int round = 0; round < 3; ++round) {
        const int from = cursorForPosition(QPoint(0, 0)).position();
        const int to = cursorForPosition(QPoint(viewport()->width() - 1, viewport()->height() - 1)).position();
        if (!m_rows.styles().apply(from, to))
            break;
    }
    m_styling = false;
}

qsizetype ScreenArea::lines_in_sight() const
{
    constexpr qsizetype ORDINARY_LINES = 100;
    if (!isVisible())
        return ORDINARY_LINES;
    const qreal line_height = QFontMetricsF(document()->defaultFont()).lineSpacing();
    return line_height > 0 ? static_cast<qsizetype>(std::ceil(viewport()->height() / line_height)) + 1 : ORDINARY_LINES;
}

void ScreenArea::make_room_for(qsizetype lines, qsizetype characters)
{
    QScrollBar* bar = verticalScrollBar();
    if (!isVisible() || bar->isVisibleTo(this) || verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded)
        return;
    // Each line takes a row at least, and a row holds so many characters.
    const qsizetype rows = document()->blockCount() + lines + characters / m_rows.width();
    const qreal line_height = QFontMetricsF(document()->defaultFont()).lineSpacing();
    if (rows * line_height <= viewport()->height())
        return;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_bar_held = true;
}

void ScreenArea::lines_written()
{
    if (!std::exchange(m_bar_held, false))
        return;
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void ScreenArea::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    update_row_width();
    style_shown_lines();
}

void ScreenArea::showEvent(QShowEvent* event)
{
    QTextEdit::showEvent(event);
    style_shown_lines();
}

void ScreenArea::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        update_row_width();
        style_shown_lines();
    }
}

QMimeData* ScreenArea::createMimeDataFromSelection() const
{
    // What is copied keeps its colours, shown or not.
    const QTextCursor selection = textCursor();
    m_rows.styles().apply(selection.selectionStart(), selection.selectionEnd());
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
    style_shown_lines();
}
