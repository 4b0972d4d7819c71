#pragma once

#include "terminal/ordered_map.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class CommandRegistry;
class PluginManager;
class QProcess;
class QWidget;
struct SessionTheme;

// The two kinds of word list an outside program can be given.
enum class WordList {
    // The tokens of a typed line: they reach the command processor as typed,
    // quotes included, so the command processor reads them itself.
    Typed,
    // Plain words from a command: each reaches the program as one argument,
    // whatever characters it holds (quoted for the command processor).
    Plain,
};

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

    // A path word as a command opens it: joined to cwd and normalised as
    // text. Nothing is checked on disk. "" gives cwd. A "~" in it is a name:
    // the command line expands a "~" typed without quotes before commands
    // see their words.
    virtual QString resolve_path(const QString& path) const = 0;

    // The text piped into the running command, or nothing.
    virtual std::optional<QString> stdin_data() const = 0;

    // The session's command table (help, plug-ins).
    virtual CommandRegistry& registry() = 0;

    // Parent for the dialogs a command opens (editor, pager); may be null
    // when the session has no window.
    virtual QWidget* dialog_parent() = 0;

    // The session's own environment: laid over the system environment of
    // every outside program it starts. Names keep their case.
    virtual QMap<QString, QString>& env() = 0;

    // Alias name to replacement text, in the order of first definition.
    virtual AliasTable& aliases() = 0;

    // Runs an outside program through the command processor in cwd, with
    // the system environment plus env(), streaming its output through
    // print_output (error text in red), and returns when it has ended.
    // `input_data`, when given, is written to its input, which is then
    // closed; without it the program reads the lines typed meanwhile.
    virtual void run_system_command(const QStringList& words, WordList kind,
                                    const std::optional<QString>& input_data) = 0;

    // Runs a whole command line as if typed (";" parts, aliases, pipes,
    // redirection); with `echo` the prompt and the line are shown first.
    // Records nothing in the history.
    virtual void execute_command_line(const QString& cmd_text, bool echo) = 0;

    // The outside program that currently receives typed lines, or null.
    virtual QProcess* running_process() const = 0;
    // A command that starts a program of its own hands it over here (and
    // null again when it ends), so typed lines and Ctrl+C reach it.
    virtual void set_running_process(QProcess* process) = 0;

    // Colours and font of the session's screen.
    virtual const SessionTheme& current_theme() const = 0;

    // The terminal's plug-in manager, or null for a session without one.
    virtual PluginManager* plugin_manager() const = 0;

    // The build flag of a store release.
    virtual bool store_release() const = 0;

    // Asks the terminal for a new tab in `folder`.
    virtual void request_new_tab(const QString& folder) = 0;

    // Empties the screen.
    virtual void clear_output() = 0;
};
