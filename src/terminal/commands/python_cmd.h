#pragma once

#include "terminal/command.h"

#include <QMap>
#include <QString>

#include <optional>

namespace python_command {

// The interpreter a session would start: the first accepted candidate in
// the folders of the session's PATH (else the program's PATH), passing over
// the temporary folder and everything below it, the program's own folder
// and folders whose path holds "appdata\local\temp" in any case. Throws
// CommandError when neither environment has a PATH.
std::optional<QString> find_interpreter(const QMap<QString, QString>& session_env);

} // namespace python_command

// Runs a Python script, or the interpreter with its own options, as the
// session's running program: it returns at once, and what the interpreter
// writes arrives while the user can type lines for its input.
class PythonCommand : public Command {
public:
    PythonCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
