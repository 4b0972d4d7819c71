#pragma once

#include "terminal/command_registry.h"
#include "terminal/command_session.h"
#include "terminal/session_rules.h"
#include "terminal/themes.h"

#include <QList>
#include <QPointer>
#include <QProcess>
#include <QStringList>

// A CommandSession without a window, for testing one command directly.
// It keeps what the command printed both as the screen would show it and
// as a capture list would hold it.
class RecordingSession : public CommandSession {
public:
    explicit RecordingSession(const QString& cwd);

    void print_output(const QString& text) override;
    void print_line(const QString& text) override;
    QString cwd() const override { return m_cwd; }
    void change_directory(const QString& folder) override;
    QString resolve_path(const QString& path) const override;
    std::optional<QString> stdin_data() const override { return m_stdin; }
    CommandRegistry& registry() override { return m_registry; }
    QWidget* dialog_parent() override { return nullptr; }
    QMap<QString, QString>& env() override { return m_env; }
    AliasTable& aliases() override { return m_aliases; }
    // Records the call; runs nothing.
    void run_system_command(const QStringList& words, WordList kind,
                            const std::optional<QString>& input_data) override;
    // Records the line; runs nothing.
    void execute_command_line(const QString& cmd_text, bool echo) override;
    QProcess* running_process() const override { return m_running_process.data(); }
    void set_running_process(QProcess* process) override { m_running_process = process; }
    const SessionTheme& current_theme() const override { return m_theme; }
    PluginManager* plugin_manager() const override { return nullptr; }
    bool store_release() const override { return m_store_release; }
    void request_new_tab(const QString& folder) override { m_new_tab_requests.append(folder); }
    // Empties the screen text (the capture list stays).
    void clear_output() override;

    void set_stdin(std::optional<QString> text) { m_stdin = std::move(text); }
    void set_store_release(bool store_release) { m_store_release = store_release; }

    // The screen text: print_output text as given, print_line lines with
    // the break put before each line that follows an open line.
    QString screen() const { return m_screen; }
    // One element per call, the text as the command gave it.
    QStringList captured() const { return m_captured; }
    // What the next pipe stage would receive.
    QString piped() const
    {
        session_rules::CapturedOutput capture = m_capture;
        return capture.take_joined();
    }
    // Folders passed to change_directory, in order.
    QStringList directory_changes() const { return m_directory_changes; }

    struct SystemCall {
        QStringList words;
        WordList kind;
        std::optional<QString> input_data;
    };
    // Calls of run_system_command, in order.
    QList<SystemCall> system_calls() const { return m_system_calls; }
    // Lines given to execute_command_line, in order, with their echo flag.
    QList<std::pair<QString, bool>> command_lines() const { return m_command_lines; }
    // Folders of request_new_tab, in order.
    QStringList new_tab_requests() const { return m_new_tab_requests; }

    void clear();

private:
    QString m_cwd;
    std::optional<QString> m_stdin;
    CommandRegistry m_registry;
    QString m_screen;
    QStringList m_captured;
    QStringList m_directory_changes;
    session_rules::PendingLine m_pending_line;
    session_rules::CapturedOutput m_capture;
    QMap<QString, QString> m_env;
    AliasTable m_aliases;
    // A handed-over program may delete itself when it ends.
    QPointer<QProcess> m_running_process;
    bool m_store_release = true;
    SessionTheme m_theme;
    QList<SystemCall> m_system_calls;
    QList<std::pair<QString, bool>> m_command_lines;
    QStringList m_new_tab_requests;
};
