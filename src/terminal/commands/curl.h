#pragma once

#include "terminal/command.h"
#include "terminal/commands/http_transfer.h"

namespace curl_command {
inline constexpr char COMMAND_NAME[] = "curl";
inline constexpr char DESCRIPTION[] = "Transfer a URL";
inline constexpr char VERSION[] = "0.1.0";
} // namespace curl_command

// Makes one HTTP request and shows the answer's header fields, its body as
// text, or a size notice for a body that is not text; or saves the body to
// a file.
class CurlCommand : public Command {
public:
    explicit CurlCommand(int network_time_limit_ms = http_transfer::NETWORK_TIME_LIMIT_MS);
    void execute(CommandSession& session, const QStringList& args) override;

private:
    int m_network_time_limit_ms;
};
