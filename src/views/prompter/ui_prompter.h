#pragma once

#include <QString>

#include <optional>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

// Every modal question the file manager asks (menus, message boxes, input
// boxes, its own dialogs) runs through this service, so that tests answer
// them without entering a modal loop. Tests put their own in place with
// platform::ScopedOverride<UiPrompter>.
class UiPrompter {
public:
    virtual ~UiPrompter() = default;

    // Runs the menu at a global screen position; the chosen action, or
    // nullptr when the menu was dismissed.
    virtual QAction* exec_menu(QMenu& menu, const QPoint& global_pos) = 0;

    // Runs a dialog modally; its result code (QDialog::Accepted or Rejected).
    virtual int exec_dialog(QDialog& dialog) = 0;

    // Modal message boxes with one OK button. The toolkit's box fits its
    // screen: a text too long for it is shown shortened in the middle and
    // kept whole in the box's details.
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;

    // The toolkit's one-line text input box, starting empty; nothing when
    // it was cancelled.
    virtual std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label) = 0;

    static UiPrompter& native();
};

// The prompter in use.
UiPrompter& prompter();
