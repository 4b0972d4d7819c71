/*
 * Words the question asked before a move to the trash and runs it as a modal Yes/No dialog,
 * reporting the answer without moving anything itself.
 */
#include "views/file_views/trash_confirmation.h"

#include "common/paths.h"
#include "views/prompter/ui_prompter.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace trash_confirmation {

// Only a list of exactly one item shows a name; an empty list reads as "0 items".
QString question(const QStringList& items)
{
    if (items.size() == 1)
        return QStringLiteral("Are you sure you want to move ") + paths::basename(items.first())
            + QStringLiteral(" to the trash?");
    return QStringLiteral("Are you sure you want to move ") + QString::number(items.size())
        + QStringLiteral(" items to the trash?");
}

// Blocks until the dialog closes. The dialog lives on the stack and owns its label, buttons and
// layouts, so they go with it on return.
bool ask(QWidget* parent, const QStringList& items)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Move to Trash"));
    dialog.resize(350, 120);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(question(items), &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* yes = new QPushButton(QStringLiteral("Yes"), &dialog);
    yes->setFixedWidth(100);
    QObject::connect(yes, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* no = new QPushButton(QStringLiteral("No"), &dialog);
    no->setFixedWidth(100);
    QObject::connect(no, &QPushButton::clicked, &dialog, &QDialog::reject);
    buttons->addWidget(yes);
    buttons->addWidget(no);
    layout->addLayout(buttons);
    // Closing the window or pressing Escape counts as No, since only the Yes button accepts.
    return prompter().exec_dialog(dialog) == QDialog::Accepted;
}

} // namespace trash_confirmation
