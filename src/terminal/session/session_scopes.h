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
        m_session._captured_output = session_rules::CapturedOutput();
    }

    ~CaptureScope()
    {
        m_session._capture_mode = m_outer_mode;
        m_session._captured_output = std::move(m_outer_output);
    }

    // The texts captured so far, joined as the next pipe stage reads them.
    QString take_joined() { return m_session._captured_output.take_joined(); }
    // The texts captured so far, as a redirection writes them.
    QString take_lines() { return m_session._captured_output.take_lines(); }

    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

private:
    TerminalSession& m_session;
    bool m_outer_mode;
    session_rules::CapturedOutput m_outer_output;
};

// Stops the rest of a command line: thrown by the pipe and redirection
// handlers, caught by execute_command_line, which prints the message.
struct LineAbort {
    QString message;
};
