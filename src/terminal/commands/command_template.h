#pragma once

#include "terminal/command.h"

// The starting point for a new built-in command: copy these two files,
// rename, and fill in the work. It shows the shape the built-in commands
// share: the module constants, a description that carries the version,
// --version and --help answered before anything else, options told apart
// from operands, piped input taken from the session, and failures printed
// as "NAME: error: TEXT". No session registers it.

namespace command_template {
inline constexpr char COMMAND_NAME[] = "template";
inline constexpr char VERSION[] = "0.1.0";
inline constexpr char DESCRIPTION[] = "Description of the command";
} // namespace command_template

class TemplateCommand : public Command {
public:
    TemplateCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
