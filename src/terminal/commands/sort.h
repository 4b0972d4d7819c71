#pragma once

#include "terminal/command.h"

namespace sort_command {
inline const QString COMMAND_NAME = QStringLiteral("sort");
inline const QString VERSION = QStringLiteral("0.1.0");
inline const QString DESCRIPTION = QStringLiteral("Sort lines of text files");
}

// Sorts the lines of files or of piped text: stable, by code point or by a
// leading number, optionally reversed, case-folded or without duplicates.
class SortCommand : public Command {
public:
    SortCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
