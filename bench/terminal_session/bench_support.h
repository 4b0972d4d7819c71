#pragma once

#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTextDocument>
#include <QTextEdit>

// The process's peak resident memory so far, in MB (VmHWM of Linux).
inline double peak_memory_mb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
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
