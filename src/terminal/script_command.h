#pragma once

#include "terminal/command.h"

// A command made from a script file in the plug-in folder: typing its name
// runs the script as an outside program with the typed words.
class ScriptCommand final : public Command {
public:
    // `cmd_name` is the file name without its extension, `cmd_ext` the
    // extension in lower case.
    ScriptCommand(const QString& cmd_name, const QString& file_name, QString cmd_path, QString cmd_ext);

    // Runs the script with `args` as its arguments, each one word whatever
    // it holds. Piped input is not passed on: the script reads typed lines.
    void execute(CommandSession& session, const QStringList& args) override;

    const QString cmd_path;
    const QString cmd_ext;
};
