#pragma once

#include "terminal/command_registry.h"
#include "terminal/command_session.h"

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

    void set_stdin(std::optional<QString> text) { m_stdin = std::move(text); }

    // The screen text: print_output text as given, print_line lines with
    // the break put before each line that follows an open line.
    QString screen() const { return m_screen; }
    // One element per call, as a pipe or redirection would capture it.
    QStringList captured() const { return m_captured; }
    // The capture joined as the next pipe stage would receive it.
    QString piped() const { return m_captured.join(QLatin1Char('\n')); }
    // Folders passed to change_directory, in order.
    QStringList directory_changes() const { return m_directory_changes; }

    void clear();

private:
    QString m_cwd;
    std::optional<QString> m_stdin;
    CommandRegistry m_registry;
    QString m_screen;
    QStringList m_captured;
    QStringList m_directory_changes;
    bool m_line_pending = false;
};
