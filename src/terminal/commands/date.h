#pragma once

#include "terminal/command.h"

#include <ctime>

class DateCommand : public Command {
public:
    DateCommand();
    void execute(CommandSession& session, const QStringList& args) override;

    // `when` written with the strftime directives of `format` (day and month
    // names in English whatever the user's locale), "%f" giving the
    // microseconds. Throws CommandError for a format the formatter rejects.
    static QString format_time(const std::tm& when, long microseconds, const QString& format);
};
