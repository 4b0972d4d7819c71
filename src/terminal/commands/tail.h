#pragma once

#include "terminal/command.h"

namespace tail_command {
inline const QString COMMAND_NAME = QStringLiteral("tail");
inline const QString VERSION = QStringLiteral("0.1.0");
inline const QString DESCRIPTION = QStringLiteral("Output the last part of files");
}

// Prints the last lines of each file named; never reads piped text.
class TailCommand : public Command {
public:
    TailCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
