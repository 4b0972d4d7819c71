/*
 * Declares a command that runs through execute, given a session and string arguments.
 */
#pragma once

#include "terminal/command.h"

class TarCommand : public Command {
public:
    TarCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
