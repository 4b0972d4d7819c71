#pragma once

#include "terminal/command.h"

namespace uniq_command {
inline const QString COMMAND_NAME = QStringLiteral("uniq");
inline const QString VERSION = QStringLiteral("0.1.0");
inline const QString DESCRIPTION = QStringLiteral("Report or omit repeated lines");
}

// Collapses runs of adjacent equal lines of a file or of piped text.
class UniqCommand : public Command {
public:
    UniqCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
