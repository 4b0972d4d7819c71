#pragma once

#include <QMessageBox>
#include <QString>

#include <memory>

class QFontMetrics;
class QWidget;

// A message box with one OK button that fits its screen whatever its text
// holds. A text too long for the room (a path of thousands of characters,
// say) is shown shortened in the middle, each word too wide for a line
// first; the box then keeps the whole text in its details.
std::unique_ptr<QMessageBox> fitted_message_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                const QString& text);

// What such a box shows of `text` in lines of at most `width` pixels, at
// most `lines` of them: the text itself when it fits.
QString fitted_text(const QString& text, const QFontMetrics& metrics, int width, int lines);
