#pragma once

#include "terminal/command.h"

namespace diff_command {
inline const QString COMMAND_NAME = QStringLiteral("diff");
inline const QString VERSION = QStringLiteral("0.1.0");
inline const QString DESCRIPTION = QStringLiteral("Compare files line by line");
}

// Compares two text files and prints a coloured unified diff with three
// lines of context.
class DiffCommand : public Command {
public:
    DiffCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
