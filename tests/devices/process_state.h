#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

// Whether the process `pid` has ended (gone, or a zombie nobody reaped),
// waiting up to `timeout_ms` for it.
inline bool process_ended(qint64 pid, int timeout_ms = 2000)
{
    if (pid <= 0)
        return false;
    const QDeadlineTimer deadline(timeout_ms);
    for (;;) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close >= 0 && close + 2 < text.size() && text.at(close + 2) == 'Z')
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}
