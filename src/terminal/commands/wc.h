#pragma once

#include "terminal/command.h"

namespace wc_command {
inline const QString COMMAND_NAME = QStringLiteral("wc");
inline const QString VERSION = QStringLiteral("0.1.0");
inline const QString DESCRIPTION = QStringLiteral("Print newline, word, and byte counts for each file");
}

// Counts lines, words, bytes and characters of files or of piped text.
class WcCommand : public Command {
public:
    WcCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
