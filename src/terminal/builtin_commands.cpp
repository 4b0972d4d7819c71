#include "terminal/builtin_commands.h"

#include "terminal/command_registry.h"

#include <functional>
#include <vector>
#include <memory>

// Command headers, one per family.

namespace {

struct BuiltinRow {
    const char* name;
    std::function<std::shared_ptr<Command>()> make;
};

template <class CommandClass>
std::shared_ptr<Command> make()
{
    return std::make_shared<CommandClass>();
}

// The built-in command set, in registration order. The order is fixed:
// ls, cd, pwd, mkdir, rm, cp, mv, cat, find, tail, head, wc, diff, grep,
// sed, awk, tar, zip, unzip, curl, wget, traceroute, nano, uniq, sort, ps,
// htop, df, du, kill, touch, free, less, sudo, chown, chmod, ln, scp, rsync,
// whoami, date, uptime, clear, help, alias, unalias, venv, source, ".",
// tab, theme, git, python, export, unset, env, plugins.
// Each command family adds its rows at their places when it lands.
const std::vector<BuiltinRow>& builtin_rows()
{
    static const std::vector<BuiltinRow> rows = {
    };
    return rows;
}

} // namespace

void register_builtin_commands(CommandRegistry& registry)
{
    for (const BuiltinRow& row : builtin_rows())
        registry.register_command(row.make());
}
