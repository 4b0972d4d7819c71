#pragma once

#include "terminal/command.h"
#include "terminal/commands/http_transfer.h"

namespace curl_command {
inline constexpr char COMMAND_NAME[] = "curl";
inline constexpr char DESCRIPTION[] = "Transfer a URL";
inline constexpr char VERSION[] = "0.1.0";
// A packed answer can unpack to far more than came over the network, and
// one shown on the screen is held whole, as bytes and then as text: past
// this many unpacked bytes it is refused (a saved one streams to its file).
inline constexpr qint64 SHOWN_PACKED_BODY_LIMIT = qint64(32) << 20;
} // namespace curl_command

// Makes one HTTP request and shows the answer's header fields, its body as
// text, or a size notice for a body that is not text; or saves the body to
// a file.
class CurlCommand : public Command {
public:
    explicit CurlCommand(int network_time_limit_ms = http_transfer::NETWORK_TIME_LIMIT_MS,
                         qint64 shown_packed_body_limit = curl_command::SHOWN_PACKED_BODY_LIMIT);
    void execute(CommandSession& session, const QStringList& args) override;

private:
    int m_network_time_limit_ms;
    qint64 m_shown_packed_body_limit;
};
