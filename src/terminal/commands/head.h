#pragma once

#include "terminal/command.h"

namespace head_command {
inline const QString COMMAND_NAME = QStringLiteral("head");
inline const QString VERSION = QStringLiteral("0.1.0");
inline const QString DESCRIPTION = QStringLiteral("Output the first part of files");
}

// Prints the first lines of files, or of piped text when no file is named.
class HeadCommand : public Command {
public:
    HeadCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
