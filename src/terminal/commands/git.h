#pragma once

#include "terminal/command.h"

// Hands its words to git, which runs in the session's folder with its output
// shown as it arrives.
class GitCommand : public Command {
public:
    GitCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
