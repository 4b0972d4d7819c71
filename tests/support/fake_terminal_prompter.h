#pragma once

#include "platform/service.h"
#include "terminal/terminal_prompter.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QStringList>

#include <functional>

// Answers the terminal's menus and dialogs without a modal loop, and records
// what was shown. It is in place for as long as it lives.
class FakeTerminalPrompter final : public TerminalPrompter {
public:
    // The entries of every menu shown, in order; separators appear as "-".
    QList<QStringList> menus;
    // The entry to choose in each coming menu, first for the next one; an
    // empty text or a used-up list dismisses the menu.
    QStringList menu_choices;

    // Titles of the dialogs run, and how to answer them (Rejected when
    // unset). The handler may work the dialog before answering.
    QStringList dialog_titles;
    std::function<int(QDialog&)> on_dialog;

    QAction* exec_menu(QMenu& menu, const QPoint&) override
    {
        QStringList entries;
        for (QAction* action : menu.actions())
            entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        menus.append(entries);
        const QString choice = menu_choices.isEmpty() ? QString() : menu_choices.takeFirst();
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator() && action->text() == choice && action->isEnabled()) {
                // As a real menu does: the chosen entry acts before the menu returns.
                action->trigger();
                return action;
            }
        }
        return nullptr;
    }

    int exec_dialog(QDialog& dialog) override
    {
        dialog_titles.append(dialog.windowTitle());
        return on_dialog ? on_dialog(dialog) : int(QDialog::Rejected);
    }

private:
    platform::ScopedOverride<TerminalPrompter> m_in_place{*this};
};
