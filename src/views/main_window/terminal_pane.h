#pragma once

#include <QWidget>

class QKeySequence;
class QLineEdit;

// What the main window needs of the terminal pane below its tabs: the pane
// follows the current tab's folder, and the tab follows the pane's.
class TerminalPane : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Moves the current session to `path` when something exists there and
    // it is not already the session's folder; the session then announces
    // the change through cwd_changed. Anything else changes nothing.
    virtual void set_current_directory(const QString& path) = 0;
    // The scrollback limit of every session, present and future.
    virtual void set_max_lines(int lines) = 0;
    // The terminal's font family list and size as its own settings store
    // keeps them. The setters store the value there and apply it to every
    // session at once.
    virtual QString font_family() const = 0;
    virtual int font_size() const = 0;
    virtual void set_font_family(const QString& family) = 0;
    virtual void set_font_size(int size) = 0;
    // The current session's input line, or nullptr when there is none.
    virtual QLineEdit* input_line() const = 0;
    // The pane's own About and Preferences buttons; the window hides them
    // because its toolbar offers both.
    virtual QWidget* about_button() const = 0;
    virtual QWidget* prefs_button() const = 0;
    // Whether one of the pane's own shortcuts, active while the focus is
    // inside it, is bound to `keys`.
    virtual bool holds_key_sequence(const QKeySequence& keys) const = 0;

Q_SIGNALS:
    // Any session of the pane changed its working folder.
    void cwd_changed(const QString& path);
};

// Builds the window's terminal pane. The window asks the service in place
// (platform::service<TerminalPaneFactory>()), so tests can give it a pane of
// their own.
class TerminalPaneFactory {
public:
    virtual ~TerminalPaneFactory() = default;
    // A new pane with `parent` as its parent, or nullptr when there is none.
    virtual TerminalPane* create(QWidget* parent) = 0;

    static TerminalPaneFactory& native();
};
