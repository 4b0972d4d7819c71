#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTextEdit;

// The less command's window: a read-only view of a text with a "Quit (q)"
// button. Always opens at the same size.
class LessDialog : public QDialog {
    Q_OBJECT

public:
    LessDialog(const QString& title, const QString& content, QWidget* parent = nullptr);

    QTextEdit* text_edit = nullptr;
    QPushButton* btn_close = nullptr;

private:
    void setup_ui(const QString& content);
};
