#pragma once

#include "terminal/command.h"

#include <QString>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class TerminalSession;

// A command whose behaviour a test gives as a function.
class ScriptedCommand : public Command {
public:
    using Body = std::function<void(CommandSession&, const QStringList&)>;
    ScriptedCommand(const QString& name, Body body, const QString& description = QString());
    void execute(CommandSession& session, const QStringList& args) override;

private:
    Body m_body;
};

// Registers in `session` the test commands "say" (prints its words joined
// with blanks, one print_output call), "sayline" (one print_line per word)
// and "show" (prints its piped input, or "<none>" without one).
void add_test_commands(TerminalSession& session);

// Everything on the session's screen after the two banner lines, as plain
// text (no-break spaces as blanks). Writes pending output first.
QString screen_text(TerminalSession& session);

// Empties the screen, runs `lines` one after another with echo off, and
// returns the screen.
QString run_lines(TerminalSession& session, const QStringList& lines);

// Puts `line` on the input line and presses Enter, with echo off, as a
// line typed, pasted or recalled from the history is run; returns the
// screen.
QString type_line(TerminalSession& session, const QString& line);

// Drags `urls` over the session's output area and drops them there.
void drop_urls(TerminalSession& session, const QList<QUrl>& urls);
