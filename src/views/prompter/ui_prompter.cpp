/*
 * Answers prompts with real modal windows. Message texts go through fitted_message_box before they
 * are shown, while menus and dialogs run as the caller built them. Callers reach a prompter
 * through prompter(), which asks the platform's service lookup on every call, so an override put
 * in place later is seen at the next prompt.
 */
#include "views/prompter/ui_prompter.h"

#include "platform/service.h"
#include "views/prompter/message_box.h"

#include <QDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

namespace {

class ModalPrompter final : public UiPrompter {
public:
    QAction* exec_menu(QMenu& menu, const QPoint& global_pos) override { return menu.exec(global_pos); }

    int exec_dialog(QDialog& dialog) override { return dialog.exec(); }

    void warning(QWidget* parent, const QString& title, const QString& text) override
    {
        fitted_message_box(QMessageBox::Warning, parent, title, text)->exec();
    }

    void information(QWidget* parent, const QString& title, const QString& text) override
    {
        fitted_message_box(QMessageBox::Information, parent, title, text)->exec();
    }

    std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), &ok);
        // Told apart by the flag and not by the text: OK on an empty line returns an empty string,
        // while cancelling returns nothing.
        if (!ok)
            return std::nullopt;
        return text;
    }
};

} // namespace

UiPrompter& UiPrompter::native()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static ModalPrompter prompter;
    return prompter;
}

UiPrompter& prompter()
{
    return platform::service<UiPrompter>();
}
