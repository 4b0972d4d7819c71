/*
 * Declares the command that adds up file sizes below folders and prints them.
 */
#pragma once

#include "terminal/command.h"

class DuCommand : public Command {
public:
    DuCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
