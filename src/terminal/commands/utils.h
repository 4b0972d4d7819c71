/*
 * Declares three commands that keep no state of their own: each hands its name and description to
 * Command when built and works through the session passed to execute.
 */
#pragma once

#include "terminal/command.h"

// Small session utilities: venv, tab and theme.

namespace utils_commands {
inline constexpr char VERSION[] = "0.1.0";
}

class VenvCommand : public Command {
public:
    VenvCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

class TabCommand : public Command {
public:
    TabCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

class ThemeCommand : public Command {
public:
    ThemeCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
