#pragma once

class QAction;
class QDialog;
class QMenu;
class QPoint;

// Every menu and modal dialog of the terminal runs through this service, so
// that tests answer them without entering a modal loop. Tests put their own
// in place with platform::ScopedOverride<TerminalPrompter>.
class TerminalPrompter {
public:
    virtual ~TerminalPrompter() = default;

    // Runs the menu at a global screen position the way QMenu::exec does:
    // the chosen entry's action has been triggered when this returns. The
    // chosen action, or nullptr when the menu was dismissed.
    virtual QAction* exec_menu(QMenu& menu, const QPoint& global_pos) = 0;

    // Runs a dialog modally; its result code (QDialog::Accepted or Rejected).
    virtual int exec_dialog(QDialog& dialog) = 0;

    static TerminalPrompter& native();
};

// The prompter in use.
TerminalPrompter& terminal_prompter();
