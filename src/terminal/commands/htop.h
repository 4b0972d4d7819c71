/*
 * Declares the terminal command that opens the modal process viewer.
 */
#pragma once

#include "terminal/command.h"

class HtopCommand : public Command {
public:
    HtopCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
