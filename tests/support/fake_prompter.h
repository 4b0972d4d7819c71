#pragma once

#include "platform/service.h"
#include "views/prompter/ui_prompter.h"

#include <QAction>
#include <QDialog>
#include <QMap>
#include <QMenu>
#include <QStringList>

#include <functional>

// Answers the file manager's modal questions without a modal loop, and
// records what was asked. It is in place for as long as it lives.
class FakePrompter final : public UiPrompter {
public:
    struct Box {
        QString kind; // "warning" or "information"
        QString title;
        QString text;
    };

    // The entries of every menu shown, in order; separators appear as "-".
    QList<QStringList> menus;
    // The entry to choose in each coming menu, first for the next one; an
    // empty text or a used-up list dismisses the menu.
    QStringList menu_choices;

    QList<Box> boxes;

    // Titles of the dialogs run, and how to answer them (Rejected when
    // unset). The handler may fill the dialog in before answering.
    QStringList dialog_titles;
    std::function<int(QDialog&)> on_dialog;

    // The answer of the next text boxes (nothing: cancelled), and the titles
    // and labels they showed.
    std::optional<QString> text_answer;
    QStringList text_prompts;

    // Whether each entry of the last menu was enabled.
    QMap<QString, bool> last_menu_enabled;

    QAction* exec_menu(QMenu& menu, const QPoint&) override
    {
        QStringList entries;
        last_menu_enabled.clear();
        for (QAction* action : menu.actions()) {
            entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
            if (!action->isSeparator())
                last_menu_enabled.insert(action->text(), action->isEnabled());
        }
        menus.append(entries);
        const QString choice = menu_choices.isEmpty() ? QString() : menu_choices.takeFirst();
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator() && action->text() == choice)
                return action->isEnabled() ? action : nullptr;
        }
        return nullptr;
    }

    int exec_dialog(QDialog& dialog) override
    {
        dialog_titles.append(dialog.windowTitle());
        return on_dialog ? on_dialog(dialog) : int(QDialog::Rejected);
    }

    void warning(QWidget*, const QString& title, const QString& text) override
    {
        boxes.append({QStringLiteral("warning"), title, text});
    }

    void information(QWidget*, const QString& title, const QString& text) override
    {
        boxes.append({QStringLiteral("information"), title, text});
    }

    std::optional<QString> get_text(QWidget*, const QString& title, const QString& label) override
    {
        text_prompts.append(title + QLatin1Char('|') + label);
        return text_answer;
    }

private:
    platform::ScopedOverride<UiPrompter> m_in_place{*this};
};
