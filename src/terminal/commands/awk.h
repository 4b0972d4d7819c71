#pragma once

#include "terminal/command.h"

namespace awk_command {
inline const QString COMMAND_NAME = QStringLiteral("awk");
inline const QString VERSION = QStringLiteral("0.1.0");
inline const QString DESCRIPTION = QStringLiteral("Pattern scanning and processing language");
}

// Runs a single {print ...} statement over every non-empty line of files or
// of piped text.
class AwkCommand : public Command {
public:
    AwkCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
