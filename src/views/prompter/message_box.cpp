#include "views/prompter/message_box.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace {

const QChar ELLIPSIS(0x2026);

// Each word of `text` wider than `width` shortened in its middle to fit.
QString with_words_elided(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        QStringList words = line.split(QLatin1Char(' '));
        for (QString& word : words) {
            if (metrics.horizontalAdvance(word) > width)
                word = metrics.elidedText(word, Qt::ElideMiddle, width);
        }
        line = words.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

bool fits(const QString& text, const QFontMetrics& metrics, int width, int lines)
{
    const QRect room(0, 0, width, INT_MAX / 2);
    return metrics.boundingRect(room, Qt::TextWordWrap, text).height() <= lines * metrics.lineSpacing();
}

// `keep` characters of `text`, half from its start and half from its end,
// an ellipsis between; never half a surrogate pair.
QString middle_cut(const QString& text, qsizetype keep)
{
    qsizetype head = keep / 2;
    qsizetype tail = keep - head;
    if (head > 0 && text.at(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + ELLIPSIS + text.right(tail);
}

} // namespace

QString fitted_text(const QString& text, const QFontMetrics& metrics, int width, int lines)
{
    const QString elided = with_words_elided(text, metrics, width);
    if (fits(elided, metrics, width, lines))
        return elided;
    // The most characters kept whole at both ends that fit: found by halving.
    qsizetype low = 0;
    qsizetype high = elided.size();
    while (low < high) {
        const qsizetype keep = (low + high + 1) / 2;
        if (fits(middle_cut(elided, keep), metrics, width, lines))
            low = keep;
        else
            high = keep - 1;
    }
    return middle_cut(elided, low);
}

std::unique_ptr<QMessageBox> fitted_message_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                const QString& text)
{
    auto box = std::make_unique<QMessageBox>(icon, title, QString(), QMessageBox::Ok, parent);
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // Half the room's width, and a third of its height, at most: the box
    // has its buttons, margins and details besides.
    const QFontMetrics metrics = box->fontMetrics();
    const int width = std::max(200, std::min(room.width() / 2, 60 * metrics.averageCharWidth()));
    const int lines = std::max(3, room.height() / 3 / std::max(1, metrics.lineSpacing()));
    const QString shown = fitted_text(text, metrics, width, lines);
    box->setText(shown);
    if (shown != text)
        box->setDetailedText(text);
    return box;
}
