#pragma once

#include "terminal/ansi_renderer.h"
#include "terminal/command_registry.h"
#include "terminal/command_session.h"
#include "terminal/session_rules.h"
#include "terminal/themes.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class PluginManager;
class QDragEnterEvent;
class QDropEvent;
class QEventLoop;
class QMenu;
class QPoint;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTextCursor;
class QTextEdit;
class QTimer;
class ScreenArea;

// The cycling record of Tab completion, owned by the completion code.
struct CompletionState;

// One terminal tab: a current folder, a copy of the environment, aliases, a
// command history, its own command registry, at most one running outside
// program, and the screen that shows it all.
//
// The class is split by concern over several sources in this folder:
// terminal_session.cpp (state, prompt, folders, life cycle),
// session_history.cpp, command_line.cpp, pipes_redirection.cpp,
// outside_programs.cpp, output_writer.cpp, session_screen.cpp and
// session_keys.cpp.
class TerminalSession : public QWidget, public CommandSession {
    Q_OBJECT

public:
    // A session without a plug-in manager takes its palette from the
    // built-in themes and registers no plug-in commands.
    explicit TerminalSession(PluginManager* plugin_manager, const std::optional<QString>& start_path = std::nullopt,
                             QWidget* parent = nullptr);
    ~TerminalSession() override;

    // --- What commands use (CommandSession) ---
    void print_output(const QString& text) override;
    void print_line(const QString& text) override;
    QString cwd() const override { return m_cwd; }
    void change_directory(const QString& folder) override;
    QString resolve_path(const QString& path) const override;
    std::optional<QString> stdin_data() const override { return m_stdin; }
    CommandRegistry& registry() override { return m_registry; }
    QWidget* dialog_parent() override { return this; }
    QMap<QString, QString>& env() override { return m_env; }
    AliasTable& aliases() override { return m_aliases; }
    void run_system_command(const QStringList& cmd_tokens, WordList kind,
                            const std::optional<QString>& input_data = std::nullopt) override;
    void execute_command_line(const QString& cmd_text, bool echo = true) override;
    QProcess* running_process() const override { return m_running_process; }
    void set_running_process(QProcess* process) override { m_running_process = process; }
    const SessionTheme& current_theme() const override { return m_current_theme; }
    // For changing the theme; the output printed so far keeps the colours
    // of the theme it was printed under.
    SessionTheme& current_theme()
    {
        flush_output();
        return m_current_theme;
    }
    PluginManager* plugin_manager() const override { return m_plugin_manager; }
    bool store_release() const override { return m_store_release; }
    void request_new_tab(const QString& folder) override;
    void clear_output() override;

    // --- History and prompt ---
    void load_history();
    void save_history_item(const QString& cmd);
    // The history file's path.
    static QString history_file_path();
    // Moves `cwd` to `path` when something exists there and it is another
    // folder, and tells the listeners.
    void set_current_directory(const QString& path);
    QString get_prompt_text() const;
    QString get_ansi_prompt() const;

    // --- Screen ---
    // Output reaches the output area in batches: when the command line that
    // printed it ends, a screen refresh after it was printed at the latest,
    // and at once here. Code that reads the output area's text while a
    // command line runs, or after printing directly, calls this first.
    // Never fails: a batch that memory does not suffice for is dropped, and
    // the screen says so.
    void flush_output();
    // What the output area shows, as text: its lines joined with line
    // feeds, every character as written.
    QString screen_text();
    // Restyles the screen from current_theme.
    void apply_theme();
    // The palette in force: the theme's, else the default theme's.
    QStringList palette() const;
    QString _expand_tabs(const QString& text, int tab_width = 8) const;
    QString _get_xterm_color(long long n) const;
    QString _apply_ansi_colors(const QString& text) const;

    // --- Keys ---
    void handle_ctrl_c();
    void handle_ctrl_z();
    void handle_ctrl_d();
    void navigate_history(int direction);

    // --- Tab completion (tab_completion.cpp) ---
    // Completes the word before the cursor as a file or folder name, or
    // shows the next candidate of a running cycle.
    void handle_tab_completion();
    void _apply_completion();

    // --- Context menu, paste and drops (session_menu_drops.cpp) ---
    void show_context_menu(const QPoint& pos);
    // The menu show_context_menu runs for a right click at `pos` (output
    // area coordinates), built from the clipboard, the selection and the
    // disk as they are now. The caller owns it.
    QMenu* create_context_menu(const QPoint& pos);
    // Inserts the clipboard's text at the input line's cursor.
    void paste_to_input();

    // --- Command line ---
    // What Enter does with `text`: hands it to a running program, or
    // records it in the history and runs it. Without `echo` nothing of the
    // line itself is shown (no prompt, no echo of typed input).
    void submit_line(const QString& text, bool echo = true);
    // The tokens of one command part; quoted tokens keep their quotes.
    static QStringList _split_command(const QString& cmd_text);
    // `s` without one enclosing pair of matching quotes.
    static QString _unquote(const QString& s);
    // The word a command receives for `token`: without its quotes when it
    // is quoted, else with a leading home reference expanded.
    static QString _word(const QString& token);

    // Runs the registered command `name` with `args` exactly as given: no
    // tokenising, unquoting or aliases, so a word from the screen or a file
    // name stays one word whatever it holds. Failures are reported as the
    // dispatch reports them. Returns false when no such command exists.
    bool run_command_words(const QString& name, const QStringList& args);

    // True while an outside program of this session runs.
    bool program_running() const;

    // --- Life cycle ---
    // Closes the session: ends its outside program and everything that
    // program started, stops the command line that waits for it, and
    // deletes the session once no command of it is on the call stack. The
    // owner calls this instead of deleting a session.
    void close_session();
    // True while a command line or an outside program of this session is
    // on the call stack.
    bool is_busy() const { return m_busy_depth > 0; }

    // Fields other parts of the terminal read and write.
    QStringList command_history;
    int history_index = 0;
    std::optional<QString> current_process_cmd;
    std::shared_ptr<CompletionState> completion_state;

    QTextEdit* output_area = nullptr;
    QWidget* input_container = nullptr;
    QHBoxLayout* input_layout = nullptr;
    QLabel* prompt_label = nullptr;
    QLineEdit* input_line = nullptr;

Q_SIGNALS:
    void cwd_changed(const QString& path);
    void new_tab_requested(const QString& path);
    void close_requested();

public Q_SLOTS:
    void process_command();
    void update_prompt_label(const QString& path = QString());

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class BusyScope;
    friend class CaptureScope;

    void setup_ui();
    void register_default_commands();

    void _execute_single_command(const QString& cmd_text);
    void _run_command(const QStringList& tokens, const std::optional<QString>& input_data = std::nullopt);
    // Runs a registered command with its words; false when there is none.
    bool dispatch(const QString& name, const QStringList& args, const std::optional<QString>& input_data);
    // Runs the command `name` with `selection` as its one argument word,
    // echoed as a typed line with the word in double quotes.
    void run_with_selection(const QString& name, const QString& selection);
    void _handle_pipes(const QStringList& tokens);
    void _handle_redirection(const QStringList& tokens);
    void _handle_stdout();
    void _handle_stderr();
    // Prints a piece of the output of program run `run`: in a capture it
    // continues that run's text.
    void print_program_output(quint64 run, const QString& text);

    // Ends the output of a command that began when `texts_before` texts had
    // reached the screen: a line it left open gets its break before anything
    // else is written, so the next command's output, in a line of parts or a
    // script, begins a line of its own as it does in a redirection.
    void end_command_output(quint64 texts_before);
    // True when the screen's last line holds output that no line end closed.
    bool screen_line_open();
    void write_to_screen(const QString& text);
    // Holds `text` for the screen; true when the batch is full and is to be
    // written at once.
    bool hold_for_screen(const QString& text);
    // Writes the batch held to the output area. Out of memory, it leaves
    // the output area as it was before the batch, drops the batch and
    // throws std::bad_alloc on.
    void write_held_output();
    // Drops the held lines that the scrollback would drop; returns whether
    // it did, the lines left then replacing the whole screen.
    bool drop_lines_past_scrollback();
    void render(QTextCursor& cursor, const QString& text);
    void write_piece(QTextCursor& cursor, const QString& piece);
    // The renderer of coloured text for the theme in force.
    ansi::RunRenderer& run_renderer();
    // Ends every program this session runs and stops the waits for them.
    void end_programs();
    // Ends the program that receives typed lines, with all it started.
    void end_running_program();
    void leave_busy();

    QString m_cwd;
    PluginManager* m_plugin_manager = nullptr;
    QPointer<QProcess> m_running_process;
    bool _capture_mode = false;
    session_rules::CapturedOutput _captured_output;
    AliasTable m_aliases;
    QMap<QString, QString> m_env;
    bool m_store_release = true;
    std::optional<QString> m_stdin;
    SessionTheme m_current_theme;
    CommandRegistry m_registry;

    // A lone modifier key was pressed in the input line since the last other
    // key; it ends a running completion cycle unless Ctrl+C, Ctrl+Z or
    // Ctrl+D follows.
    bool m_modifier_pressed = false;

    // Whether the screen's last line, left by print_line or by a command
    // that ended, is owed its break.
    session_rules::PendingLine m_pending_line;
    // Output printed but not yet in the output area, and whether a write
    // (even an empty one) is due.
    // Each write stays one element: every write starts at the end of the
    // screen, whatever the one before it did.
    QStringList m_screen_writes;
    qsizetype m_screen_buffered = 0;
    // The line feeds in each write held.
    QList<qsizetype> m_screen_write_feeds;
    // What the writes held came to after lines were last dropped from them:
    // the batch is full a batch's worth after that.
    qsizetype m_screen_held = 0;
    // While a batch is written: how many line feeds it has still to write,
    // and how many lines at its end the view shows.
    qsizetype m_lines_below = 0;
    qsizetype m_lines_in_sight = 0;
    // The lines held replace the whole screen: the scrollback would have
    // dropped all that the screen shows.
    bool m_screen_replaced = false;
    // How many texts with something in them were written to the screen.
    quint64 m_screen_texts = 0;
    QTimer* m_flush_timer = nullptr;
    // The output area, which keeps the screen's lines as rows.
    ScreenArea* m_screen = nullptr;
    std::optional<ansi::RunRenderer> m_run_renderer;

    // Outside programs waiting on the call stack, innermost last.
    struct ProgramWait {
        QPointer<QProcess> process;
        QEventLoop* loop;
        quint64 run;
        session_rules::ProgramOutput output;
    };
    QList<ProgramWait> m_waits;
    quint64 m_program_runs = 0;
    // The wait of the program that receives typed lines, or null.
    ProgramWait* running_wait();
    int m_busy_depth = 0;
    // Commands running (nested ones included): running out of memory while
    // one prints is that command's failure.
    int m_commands_running = 0;
    bool m_closing = false;
    bool m_delete_when_idle = false;
};
