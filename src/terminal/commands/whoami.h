/*
 * Declares the command that prints the user's login name.
 */
#pragma once

#include "terminal/command.h"

class WhoamiCommand : public Command {
public:
    WhoamiCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
