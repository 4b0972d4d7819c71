/*
 * Declares the terminal command that makes hard and symbolic links.
 */
#pragma once

#include "terminal/command.h"

class LnCommand : public Command {
public:
    LnCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
