#pragma once

#include "terminal/command.h"
#include "terminal/commands/http_transfer.h"

namespace wget_command {
inline constexpr char COMMAND_NAME[] = "wget";
inline constexpr char DESCRIPTION[] = "The non-interactive network downloader";
inline constexpr char VERSION[] = "0.1.0";
} // namespace wget_command

// Downloads one URL into a file named after it, or as the user names it.
class WgetCommand : public Command {
public:
    explicit WgetCommand(int network_time_limit_ms = http_transfer::NETWORK_TIME_LIMIT_MS);
    void execute(CommandSession& session, const QStringList& args) override;

private:
    int m_network_time_limit_ms;
};
