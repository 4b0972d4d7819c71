#pragma once

// The time a command takes inside a terminal session, without the session's
// start: what the command benchmarks set beside a tool's run.

#include "terminal/command_registry.h"
#include "terminal/session/terminal_session.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

// The built-in command `name` run with `args`, as the session dispatches it.
inline double run_in_session(TerminalSession& session, const QString& name, const QStringList& args)
{
    Command* command = session.registry().get_command(name);
    session.clear_output();
    QElapsedTimer timer;
    timer.start();
    command->execute(session, args);
    return double(timer.nsecsElapsed()) / 1e6;
}

// A whole command line, redirections and pipes included, as if typed.
inline double run_in_session(TerminalSession& session, const QString& line)
{
    session.clear_output();
    QElapsedTimer timer;
    timer.start();
    session.execute_command_line(line, false);
    return double(timer.nsecsElapsed()) / 1e6;
}
