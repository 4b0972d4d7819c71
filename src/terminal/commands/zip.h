/*
 * Declares two terminal commands, each run through the same execute call with a session and
 * argument list.
 */
#pragma once

#include "terminal/command.h"

class ZipCommand : public Command {
public:
    ZipCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

class UnzipCommand : public Command {
public:
    UnzipCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
