#pragma once

#include "terminal/command.h"

namespace nano_command {
inline const QString COMMAND_NAME = QStringLiteral("nano");
inline const QString VERSION = QStringLiteral("0.1.18");
inline const QString DESCRIPTION = QStringLiteral("Simple text editor");
}

// Edits one file in the modal editor window and writes it back when the
// user saves.
class NanoCommand : public Command {
public:
    NanoCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
