/*
 * Declares the terminal command that ends processes by PID or name.
 */
#pragma once

#include "terminal/command.h"

class KillCommand : public Command {
public:
    KillCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
