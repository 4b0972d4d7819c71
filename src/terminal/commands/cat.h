#pragma once

#include "terminal/command.h"

namespace cat_command {
inline const QString VERSION = QStringLiteral("0.2.3");
}

// Prints the lines of files and of piped text, optionally numbered.
class CatCommand : public Command {
public:
    CatCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
