#pragma once

#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTextDocument>
#include <QTextEdit>

// A memory figure of this process in MB: `field` of /proc/self/status,
// such as "VmHWM:" (the peak so far) or "VmRSS:" (now).
inline double status_memory_mb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// The process's peak resident memory so far, in MB (VmHWM of Linux).
inline double peak_memory_mb()
{
    return status_memory_mb("VmHWM:");
}

// Starts a new peak at the memory in use now; false where Linux cannot.
inline bool reset_peak_memory()
{
    QFile clear_refs(QStringLiteral("/proc/self/clear_refs"));
    return clear_refs.open(QIODevice::WriteOnly) && clear_refs.write("5") == 1;
}

// Makes `session` look as a tab of the terminal does: the terminal's
// default scrollback of 1000 lines, a window of ordinary size shown
// (offscreen), and everything drawn once.
inline void show_as_a_terminal_tab(TerminalSession& session)
{
    session.output_area->document()->setMaximumBlockCount(1000);
    session.resize(1000, 600);
    session.show();
    QApplication::processEvents();
}
