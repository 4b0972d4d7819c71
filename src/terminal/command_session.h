#pragma once

#include <QString>

#include <optional>

class CommandRegistry;
class QWidget;

// What a command may use of the session that runs it. TerminalSession
// implements it; tests and the Python plug-ins can stand behind it too.
// Later command families add what they need here, as pure virtuals.
class CommandSession {
public:
    virtual ~CommandSession() = default;

    // Writes `text` where the previous output ended (on screen), or stores
    // it as one element of the capture list inside a pipe or redirection.
    // No line end is added.
    virtual void print_output(const QString& text) = 0;

    // Writes one output line. On screen the line break goes before the line
    // when an earlier line is still open, so lines never double up and no
    // empty line appears before the next prompt; in a capture `text` is
    // stored as exactly one element.
    virtual void print_line(const QString& text) = 0;

    // The session's current folder, an absolute path.
    virtual QString cwd() const = 0;

    // Makes `folder` the current folder and tells the session's listeners
    // (prompt, tab title, the file manager) through cwd_changed.
    virtual void change_directory(const QString& folder) = 0;

    // A path word as a command opens it: "~" expanded, joined to cwd and
    // normalised as text. Nothing is checked on disk. "" gives cwd.
    virtual QString resolve_path(const QString& path) const = 0;

    // The text piped into the running command, or nothing.
    virtual std::optional<QString> stdin_data() const = 0;

    // The session's command table (help, plug-ins).
    virtual CommandRegistry& registry() = 0;

    // Parent for the dialogs a command opens (editor, pager); may be null
    // when the session has no window.
    virtual QWidget* dialog_parent() = 0;
};
