/*
 * Builds the whole box in its constructor and only reports accept or reject; the typed name stays
 * in line_edit, unchecked, for whoever opened the dialog.
 */
#include "views/file_views/name_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NameDialog::NameDialog(const QString& title, const QString& label, const QString& text, const QSize& size,
                       QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    resize(size);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(label, this));
    // The dialog owns this widget, so the public pointer must not be used after the dialog is
    // gone.
    line_edit = new QLineEdit(text, this);
    layout->addWidget(line_edit);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    // Created before Cancel, so Enter in the line reaches OK first.
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setFixedWidth(100);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setFixedWidth(100);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}
