#pragma once

#include <QDialog>
#include <QString>

class LongLineEdit;
class QPushButton;

// The less command's window: a read-only view of a text with a "Quit (q)"
// button. Always opens at the same size. The view lays out only the lines
// it shows, and a long line in rows (LongLineEdit), so that moving through
// a text of tens of megabytes, or a line of megabytes, answers at once.
class LessDialog : public QDialog {
    Q_OBJECT

public:
    LessDialog(const QString& title, const QString& content, QWidget* parent = nullptr);

    LongLineEdit* text_edit = nullptr;
    QPushButton* btn_close = nullptr;

private:
    void setup_ui(const QString& content);
};
