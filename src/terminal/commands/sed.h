#pragma once

#include "terminal/command.h"

namespace sed_command {
inline const QString COMMAND_NAME = QStringLiteral("sed");
inline const QString VERSION = QStringLiteral("0.1.0");
inline const QString DESCRIPTION = QStringLiteral("Stream editor for filtering and transforming text");
}

// Applies one s/pattern/replacement/flags substitution to every line of
// files or of piped text; prints the result or rewrites the files in place.
class SedCommand : public Command {
public:
    SedCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
