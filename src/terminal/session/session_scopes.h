#pragma once

#include "terminal/session/terminal_session.h"

#include <utility>

// Marks a frame of the session on the call stack, so that closing the
// session while a command waits for an outside program never deletes it
// under that frame.
class BusyScope {
public:
    explicit BusyScope(TerminalSession& session)
        : m_session(session)
    {
        ++m_session.m_busy_depth;
    }
    ~BusyScope() { m_session.leave_busy(); }

    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    TerminalSession& m_session;
};

// Output captured for a pipe stage or a redirection. Captures nest: the
// capture that was active before is put back, with what it had collected,
// when this one ends, however it ends.
class CaptureScope {
public:
    explicit CaptureScope(TerminalSession& session)
        : m_session(session)
        , m_outer_mode(session._capture_mode)
        , m_outer_output(std::move(session._captured_output))
    {
        m_session._capture_mode = true;
        m_session._captured_output = QStringList();
    }

    ~CaptureScope()
    {
        m_session._capture_mode = m_outer_mode;
        m_session._captured_output = std::move(m_outer_output);
    }

    // The texts captured so far, joined with line feeds.
    QString joined() const { return m_session._captured_output.join(QLatin1Char('\n')); }
    // The texts captured so far, each as one element.
    QStringList take() { return std::exchange(m_session._captured_output, QStringList()); }

    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

private:
    TerminalSession& m_session;
    bool m_outer_mode;
    QStringList m_outer_output;
};

// Stops the rest of a command line: thrown by the pipe and redirection
// handlers, caught by execute_command_line, which prints the message.
struct LineAbort {
    QString message;
};
