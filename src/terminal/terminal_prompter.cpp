/*
 * Runs menus and dialogs in Qt's own blocking modal loops, and hands callers whichever prompter
 * the platform service supplies.
 */
#include "terminal/terminal_prompter.h"

#include "platform/service.h"

#include <QDialog>
#include <QMenu>

namespace {

class ModalTerminalPrompter final : public TerminalPrompter {
public:
    QAction* exec_menu(QMenu& menu, const QPoint& global_pos) override { return menu.exec(global_pos); }
    int exec_dialog(QDialog& dialog) override { return dialog.exec(); }
};

} // namespace

TerminalPrompter& TerminalPrompter::native()
{
    // Built on the first call and shared by later ones, so callers must not delete it.
    static ModalTerminalPrompter prompter;
    return prompter;
}

TerminalPrompter& terminal_prompter()
{
    return platform::service<TerminalPrompter>();
}
