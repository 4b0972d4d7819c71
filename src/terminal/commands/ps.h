/*
 * Declares the command that lists processes through the system's own tool.
 */
#pragma once

#include "terminal/command.h"

class PsCommand : public Command {
public:
    PsCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
