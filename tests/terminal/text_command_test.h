#pragma once

#include "recording_session.h"
#include "terminal/command.h"

#include <QStringList>
#include <QVariant>

#include <optional>

// Running one text command directly, without a window: what it printed, one
// element per call, as a pipe or redirection captures it.
namespace text_command_test {

// `piped` is the text of an earlier pipe stage; a null QVariant means none.
inline QStringList run(Command& command, const QString& cwd, const QStringList& args, const QVariant& piped = {})
{
    RecordingSession session(cwd);
    if (piped.isValid())
        session.set_stdin(piped.toString());
    command.execute(session, args);
    return session.captured();
}

// The numbers from `from` to `to`, one text each.
inline QStringList numbers(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines.append(QString::number(i));
    return lines;
}

// A command line's words split at blanks (a word with a blank inside is
// written as its own list entry by the test).
inline QStringList words(const QString& line)
{
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace text_command_test
