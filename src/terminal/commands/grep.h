#pragma once

#include "terminal/command.h"

namespace grep_command {
inline const QString COMMAND_NAME = QStringLiteral("grep");
inline const QString VERSION = QStringLiteral("0.1.0");
inline const QString DESCRIPTION = QStringLiteral("Print lines that match patterns");
}

// Prints the lines of files or of piped text that match one regular
// expression, with every match coloured.
class GrepCommand : public Command {
public:
    GrepCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
