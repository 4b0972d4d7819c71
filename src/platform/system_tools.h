#pragma once

#include "platform/text_error.h"

#include <QString>
#include <QStringList>

namespace platform {

// What a system tool wrote and how it ended. Both texts are decoded with the
// system's encoding, their line ends turned into line feeds.
struct ToolOutput {
    QString standard_output;
    QString standard_error;
    // The tool's exit status; a tool ended by a signal counts as -1.
    int exit_code = 0;
};

// A system tool that could not be run, or whose output is not text.
class ToolError : public TextError {
public:
    enum class Kind {
        NotFound, // no program of that name
        Failed,   // found but not started, or its output could not be read
    };
    ToolError(Kind kind, const QString& description)
        : TextError(description)
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const QString& description() const { return message(); }

private:
    Kind m_kind;
};

// Runs the machine's own tools (process lister, kill, memory report) the
// way the system and process commands need them: started directly from an
// argument list, no shell in between, in the program's own working folder
// and environment, and waited for to the end on the calling thread.
class SystemTools {
public:
    virtual ~SystemTools() = default;

    // Runs `argv` (program first) and returns once it has ended. Throws
    // ToolError when it cannot be started or its output cannot be decoded.
    virtual ToolOutput run(const QStringList& argv) = 0;

    static SystemTools& native();
};

} // namespace platform
