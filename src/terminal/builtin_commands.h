#pragma once

class CommandRegistry;

// Registers one new instance of every built-in command in the fixed order
// of the built-in command set.
void register_builtin_commands(CommandRegistry& registry);
