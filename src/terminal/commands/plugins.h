#pragma once

#include "terminal/command.h"

// plugins: which command and script plug-ins the terminal found at start and
// whether each loaded.
class PluginsCommand : public Command {
public:
    PluginsCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
