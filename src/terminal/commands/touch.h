/*
 * Declares the command that updates file times or creates missing files.
 */
#pragma once

#include "terminal/command.h"

class TouchCommand : public Command {
public:
    TouchCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
