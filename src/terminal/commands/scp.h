#pragma once

#include "terminal/command.h"

namespace scp_command {
inline constexpr char COMMAND_NAME[] = "scp";
inline constexpr char DESCRIPTION[] = "Secure copy (remote file copy program)";
inline constexpr char VERSION[] = "0.1.0";
} // namespace scp_command

// Copies files to and from other hosts with the installed OpenSSH scp.
class ScpCommand : public Command {
public:
    ScpCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
