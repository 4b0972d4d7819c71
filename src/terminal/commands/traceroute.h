#pragma once

#include "terminal/command.h"

#include <QString>

#include <optional>

namespace traceroute_command {

inline constexpr char COMMAND_NAME[] = "traceroute";
inline constexpr char DESCRIPTION[] = "Print the route packets trace to network host";
inline constexpr char VERSION[] = "0.1.0";

// How long the system's route tracer may run before it is ended: beyond
// its own hop limit and probe waits, so only a tool that hangs reaches it.
inline constexpr int TOOL_TIME_LIMIT_MS = 300000;

// A hop count as typed (white space around it, one sign, decimal digits with
// single "_" between them) in plain decimal form: "+07" gives "7", "-0"
// gives "0". Any size passes through unchanged; nothing when `text` is not
// a whole number.
std::optional<QString> normalized_whole_number(const QString& text);

} // namespace traceroute_command

// Shows the route to a host by running the system's route tracer and
// printing what it wrote.
class TracerouteCommand : public Command {
public:
    explicit TracerouteCommand(int tool_time_limit_ms = traceroute_command::TOOL_TIME_LIMIT_MS);
    void execute(CommandSession& session, const QStringList& args) override;

private:
    int m_tool_time_limit_ms;
};
