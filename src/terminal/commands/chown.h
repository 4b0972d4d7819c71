/*
 * Declares the command that answers chown with a fixed refusal.
 */
#pragma once

#include "terminal/command.h"

class ChownCommand : public Command {
public:
    ChownCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
