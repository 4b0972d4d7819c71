#include "terminal/editor/less_dialog.h"

#include "terminal/editor/long_line_edit.h"

#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

LessDialog::LessDialog(const QString& title, const QString& content, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("less - ") + title);
    resize(800, 600);
    setup_ui(content);
}

void LessDialog::setup_ui(const QString& content)
{
    auto* layout = new QVBoxLayout(this);

    text_edit = new LongLineEdit;
    // Plain text: nothing in it is read as markup or colour.
    text_edit->set_text(content);
    text_edit->setReadOnly(true);
    // Where Consolas is missing, the system's fixed-pitch font stands in, so
    // columns still line up. The font is also part of the view's own style
    // sheet: an application-wide sheet that names a font would otherwise
    // override it.
    const QString fixed_family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QFont font(QStringLiteral("Consolas"), 12);
    font.setFamilies({QStringLiteral("Consolas"), fixed_family});
    text_edit->setFont(font);
    text_edit->setStyleSheet(QStringLiteral("background-color: #1e1e1e; color: #ffffff; border: 1px solid #555;"
                                            " font-family: Consolas, \"%1\"; font-size: 12pt;")
                                 .arg(fixed_family));
    layout->addWidget(text_edit);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btn_close = new QPushButton(QStringLiteral("Quit (q)"));
    btn_close->setStyleSheet(QStringLiteral("background-color: #333; color: white; padding: 5px;"));
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(btn_close);
    layout->addLayout(buttons);
}
