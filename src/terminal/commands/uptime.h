#pragma once

#include "terminal/command.h"

#include <QTime>

class UptimeCommand : public Command {
public:
    UptimeCommand();
    void execute(CommandSession& session, const QStringList& args) override;

    // The line the command prints from the system's own tick count:
    // " HH:MM:SS up D days, HH:MM" for `milliseconds` since the start, at
    // the local time of day `now`.
    static QString uptime_line(quint64 milliseconds, const QTime& now);
};
