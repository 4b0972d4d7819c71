#pragma once

#include "terminal/command.h"

#include <QHash>
#include <QList>

#include <memory>

// Registry to manage available commands: one per session, name to command,
// in the order each name was first registered.
class CommandRegistry {
public:
    // Stores `command` under its name. A second command with a name already
    // present replaces the first and keeps its place in the order.
    void register_command(std::shared_ptr<Command> command);

    // The command stored under exactly `name`, or null.
    Command* get_command(const QString& name) const;

    // The same, sharing ownership: whoever runs a command holds it this way,
    // so that a command registered under the same name meanwhile (a plug-in
    // may do that from inside a command) cannot destroy it while it runs.
    std::shared_ptr<Command> get_shared_command(const QString& name) const;

    // Every command, in registration order.
    QList<Command*> list_commands() const;

private:
    QList<std::shared_ptr<Command>> m_commands;
    QHash<QString, qsizetype> m_index;
};
