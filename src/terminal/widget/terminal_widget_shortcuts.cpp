// The nine keyboard shortcuts: loading the stored map, installing one
// shortcut per binding, and the editor.

#include "terminal/widget/terminal_widget.h"

#include "terminal/terminal_prompter.h"
#include "terminal/widget/shortcut_dialogs.h"

#include <QKeySequence>
#include <QSettings>
#include <QShortcut>
#include <QTabWidget>

#include <algorithm>
#include <functional>

namespace {

// Key combinations the file manager's window binds as well. While the
// focus is in the pane the terminal's binding acts, elsewhere the window's:
// two window-wide shortcuts on one combination would both stay silent.
bool shared_with_host(const QKeySequence& keys)
{
    // Static, so the two sequences are parsed once, on the first call.
    static const QKeySequence new_tab(QStringLiteral("Ctrl+T"), QKeySequence::PortableText);
    static const QKeySequence close_tab(QStringLiteral("Ctrl+W"), QKeySequence::PortableText);
    return keys == new_tab || keys == close_tab;
}

} // namespace

// Reads the stored map and installs it. When from_setting sets the rewritten flag, the map is
// written back, so the store holds what is in use.
void TerminalWidget::load_shortcuts()
{
    default_shortcuts = terminal_shortcuts::defaults();
    const QString key = QString::fromLatin1(terminal_settings::SHORTCUTS);
    bool rewritten = false;
    shortcuts = terminal_shortcuts::from_setting(settings->value(key), &rewritten);
    if (rewritten)
        settings->setValue(key, terminal_shortcuts::to_setting(shortcuts));
    // This empties the list without deleting the objects, so load_shortcuts belongs before the
    // first apply_shortcuts.
    shortcut_objects.clear();
    apply_shortcuts();
}

void TerminalWidget::apply_shortcuts()
{
    // The old shortcuts go at once, not through deleteLater: one still alive on the same keys as a
    // new one would make the combination ambiguous, and neither would act.
    for (QShortcut* shortcut : shortcut_objects) {
        shortcut->setParent(nullptr);
        delete shortcut;
    }
    shortcut_objects.clear();

    // Ties the action names of the stored map to what they do. The current tab is looked up when
    // the keys are pressed, not when the table is built.
    const QHash<QString, std::function<void()>> operations = {
        {QStringLiteral("new_tab"), [this] { add_tab(); }},
        {QStringLiteral("close_tab"), [this] { close_tab(tabs->currentIndex()); }},
        {QStringLiteral("next_tab"), [this] { next_tab(); }},
        {QStringLiteral("prev_tab"), [this] { prev_tab(); }},
        {QStringLiteral("copy"), [this] { copy_selection(); }},
        {QStringLiteral("paste"), [this] { paste_clipboard(); }},
        {QStringLiteral("clear"), [this] { clear_terminal(); }},
        {QStringLiteral("zoom_in"), [this] { zoom_in(); }},
        {QStringLiteral("zoom_out"), [this] { zoom_out(); }},
    };

    // An empty text means that the action has no keys: no shortcut is made for it, and
    // holds_key_sequence does not find it.
    for (const auto& [action, key_text] : shortcuts.items()) {
        if (key_text.isEmpty())
            continue;
        const QKeySequence keys = QKeySequence::fromString(key_text, QKeySequence::PortableText);
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(shared_with_host(keys) ? Qt::WidgetWithChildrenShortcut : Qt::WindowShortcut);
        // An action outside the table still takes its keys, doing nothing.
        if (const auto operation = operations.constFind(action); operation != operations.constEnd())
            connect(shortcut, &QShortcut::activated, this, *operation);
        shortcut_objects.append(shortcut);
    }
}

// Looks at the installed objects and not at the shortcuts map, so a change to the map counts only
// after apply_shortcuts has run.
bool TerminalWidget::holds_key_sequence(const QKeySequence& keys) const
{
    return std::any_of(shortcut_objects.cbegin(), shortcut_objects.cend(),
                       [&keys](const QShortcut* shortcut) { return shortcut->key() == keys; });
}

// The map is replaced, stored and installed together, and only when the dialog is accepted.
void TerminalWidget::show_shortcuts_dialog()
{
    ShortcutsEditorDialog dialog(shortcuts, this);
    if (terminal_prompter().exec_dialog(dialog) != QDialog::Accepted)
        return;
    shortcuts = dialog.shortcuts;
    settings->setValue(QString::fromLatin1(terminal_settings::SHORTCUTS), terminal_shortcuts::to_setting(shortcuts));
    apply_shortcuts();
}
