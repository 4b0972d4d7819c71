#pragma once

#include <QDialog>

class QLineEdit;

// The small name box of New File and Rename: a label, one line and the
// "OK" and "Cancel" buttons at the right.
class NameDialog : public QDialog {
    Q_OBJECT

public:
    NameDialog(const QString& title, const QString& label, const QString& text, const QSize& size, QWidget* parent);

    QLineEdit* line_edit = nullptr;
};
