#pragma once

#include "terminal/command.h"

namespace less_command {
inline const QString COMMAND_NAME = QStringLiteral("less");
inline const QString VERSION = QStringLiteral("0.1.0");
inline const QString DESCRIPTION = QStringLiteral("Opposite of more");
}

// Shows a file, or the text piped into it, in a modal read-only window.
class LessCommand : public Command {
public:
    LessCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
