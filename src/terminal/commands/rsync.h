#pragma once

#include "terminal/command.h"

namespace rsync_command {
inline constexpr char COMMAND_NAME[] = "rsync";
inline constexpr char DESCRIPTION[] = "Fast, versatile, remote (and local) file-copying tool";
inline constexpr char VERSION[] = "0.1.0";
} // namespace rsync_command

// Copies files locally or to and from other hosts with the installed rsync.
class RsyncCommand : public Command {
public:
    RsyncCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
