/*
 * Declares a sudo command that runs nothing as another user.
 */
#pragma once

#include "terminal/command.h"

class SudoCommand : public Command {
public:
    SudoCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
