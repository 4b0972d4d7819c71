#pragma once

#include "platform/text_error.h"

#include <QString>
#include <QStringList>

#include <optional>

// Runs one of the operating system's tools (ps, kill, traceroute, ...) the
// way the commands that report on the machine use them: started directly
// from an argument list, never through a shell, in the program's own
// working folder and environment, and waited for.
namespace system_tool {

// The tool could not be found, started, waited for or read. The text says
// why, in a form fit to follow "NAME: error: ".
class Failure : public TextError {
public:
    using TextError::TextError;
    const QString& description() const { return message(); }
};

struct Result {
    // Standard output and standard error, decoded in the system's encoding,
    // with "\r\n" and "\r" turned into "\n".
    QString out;
    QString err;
    int exit_code = 0;
};

// Runs `argv` (the tool's name or path first) and returns what it wrote.
// The tool's input is empty. The first word is looked up along the
// program's PATH unless it holds a "/". While the tool runs, events other
// than user input are still processed, so the window keeps painting; input
// waits until the tool has ended. With `timeout_ms` a tool still running
// after that long is ended together with everything it started. Throws
// Failure.
Result run(const QStringList& argv, std::optional<int> timeout_ms = std::nullopt);

} // namespace system_tool
