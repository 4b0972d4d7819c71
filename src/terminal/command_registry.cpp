/*
 * Holds the commands in a list and, beside it, a hash from each name to a position in that list.
 * Lookups go through the hash, so removing or moving a list entry would mean renumbering it.
 */
#include "terminal/command_registry.h"

void CommandRegistry::register_command(std::shared_ptr<Command> command)
{
    const QString name = command->name;
    const auto existing = m_index.constFind(name);
    if (existing != m_index.constEnd()) {
        m_commands[*existing] = std::move(command);
        return;
    }
    // The size before the append is the new command's position, so the insert comes first.
    m_index.insert(name, m_commands.size());
    m_commands.append(std::move(command));
}

Command* CommandRegistry::get_command(const QString& name) const
{
    const auto found = m_index.constFind(name);
    return found == m_index.constEnd() ? nullptr : m_commands.at(*found).get();
}

std::shared_ptr<Command> CommandRegistry::get_shared_command(const QString& name) const
{
    const auto found = m_index.constFind(name);
    return found == m_index.constEnd() ? nullptr : m_commands.at(*found);
}

QList<Command*> CommandRegistry::list_commands() const
{
    QList<Command*> commands;
    commands.reserve(m_commands.size());
    for (const auto& command : m_commands)
        commands.append(command.get());
    return commands;
}
