#pragma once

#include "terminal/command.h"

// The shell built-ins: clear, help, alias, unalias, source and ".".

class ClearCommand : public Command {
public:
    ClearCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

class HelpCommand : public Command {
public:
    HelpCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

class AliasCommand : public Command {
public:
    AliasCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

class UnaliasCommand : public Command {
public:
    UnaliasCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

// Runs the lines of a file as command lines of the session.
class SourceCommand : public Command {
public:
    SourceCommand();
    void execute(CommandSession& session, const QStringList& args) override;

    // How deep scripts may source scripts (a script that sources itself
    // stops there with a message).
    static constexpr int MAX_DEPTH = 64;

protected:
    explicit SourceCommand(const QString& name);
};

// The short form of source.
class DotCommand : public SourceCommand {
public:
    DotCommand();
};
