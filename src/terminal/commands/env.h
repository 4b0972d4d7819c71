#pragma once

#include "terminal/command.h"

#include <QMap>

// The environment built-ins: export, unset and env. They work on the
// session's own environment, which every outside program it starts sees.

namespace env_commands {
inline constexpr char VERSION[] = "0.1.0";
}

class ExportCommand : public Command {
public:
    ExportCommand();
    void execute(CommandSession& session, const QStringList& args) override;

    // `value` with "$NAME" and then "${NAME}" references replaced from
    // `env` (unknown names give the empty text).
    static QString _expand_value(const QString& value, const QMap<QString, QString>& env);
};

class UnsetCommand : public Command {
public:
    UnsetCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

class EnvCommand : public Command {
public:
    EnvCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};
