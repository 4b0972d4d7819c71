#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

class CommandSession;

namespace platform {
struct ToolOutput;
}

// Pieces the system and process commands (ps, kill, htop, free, uptime,
// whoami, sudo, df, du, date) share.
namespace system_support {

// The operating system's name as the platform reports it ("Linux",
// "Windows", "Darwin"), for the commands' run-time platform branches.
QString platform_name();

// `text` without the white space at its end (blanks, tabs, line ends and
// the other Unicode spaces); white space at its start stays.
QString without_trailing_space(const QString& text);

// A tool's standard output and then its standard error, each as one output
// line without its trailing white space, each only when it is not empty.
void print_tool_output(CommandSession& session, const platform::ToolOutput& output);

// `bytes` in powers of 1024 with one decimal and the first unit of `units`
// under which it stays below 1024 ("1.5K"); beyond the last unit, `beyond`.
QString scaled_size(double bytes, std::initializer_list<const char*> units, const char* beyond);

// Division rounded toward minus infinity.
qint64 floor_div(qint64 value, qint64 divisor);

// `text` cut at runs of white space into at most `max_splits` + 1 fields;
// white space at the start is ignored and the last field keeps the rest of
// the text as it stands, inner and final white space included.
QStringList split_fields(const QString& text, int max_splits);

} // namespace system_support
