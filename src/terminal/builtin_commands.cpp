#include "terminal/builtin_commands.h"

#include "terminal/command_registry.h"

#include <functional>
#include <vector>
#include <memory>

// Command headers, one per family.
#include "terminal/commands/awk.h"
#include "terminal/commands/cat.h"
#include "terminal/commands/chmod.h"
#include "terminal/commands/chown.h"
#include "terminal/commands/curl.h"
#include "terminal/commands/date.h"
#include "terminal/commands/df.h"
#include "terminal/commands/diff.h"
#include "terminal/commands/du.h"
#include "terminal/commands/env.h"
#include "terminal/commands/files.h"
#include "terminal/commands/find.h"
#include "terminal/commands/free.h"
#include "terminal/commands/git.h"
#include "terminal/commands/grep.h"
#include "terminal/commands/head.h"
#include "terminal/commands/htop.h"
#include "terminal/commands/kill.h"
#include "terminal/commands/less.h"
#include "terminal/commands/ln.h"
#include "terminal/commands/nano.h"
#include "terminal/commands/plugins.h"
#include "terminal/commands/ps.h"
#include "terminal/commands/python_cmd.h"
#include "terminal/commands/rsync.h"
#include "terminal/commands/scp.h"
#include "terminal/commands/sed.h"
#include "terminal/commands/shell.h"
#include "terminal/commands/sort.h"
#include "terminal/commands/sudo.h"
#include "terminal/commands/tail.h"
#include "terminal/commands/tar.h"
#include "terminal/commands/touch.h"
#include "terminal/commands/traceroute.h"
#include "terminal/commands/uniq.h"
#include "terminal/commands/uptime.h"
#include "terminal/commands/utils.h"
#include "terminal/commands/wc.h"
#include "terminal/commands/wget.h"
#include "terminal/commands/whoami.h"
#include "terminal/commands/zip.h"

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
        {"ls", make<LsCommand>},
        {"cd", make<CdCommand>},
        {"pwd", make<PwdCommand>},
        {"mkdir", make<MkdirCommand>},
        {"rm", make<RmCommand>},
        {"cp", make<CpCommand>},
        {"mv", make<MvCommand>},
        {"cat", make<CatCommand>},
        {"find", make<FindCommand>},
        {"tail", make<TailCommand>},
        {"head", make<HeadCommand>},
        {"wc", make<WcCommand>},
        {"diff", make<DiffCommand>},
        {"grep", make<GrepCommand>},
        {"sed", make<SedCommand>},
        {"awk", make<AwkCommand>},
        {"tar", make<TarCommand>},
        {"zip", make<ZipCommand>},
        {"unzip", make<UnzipCommand>},
        {"curl", make<CurlCommand>},
        {"wget", make<WgetCommand>},
        {"traceroute", make<TracerouteCommand>},
        {"nano", make<NanoCommand>},
        {"uniq", make<UniqCommand>},
        {"sort", make<SortCommand>},
        {"ps", make<PsCommand>},
        {"htop", make<HtopCommand>},
        {"df", make<DfCommand>},
        {"du", make<DuCommand>},
        {"kill", make<KillCommand>},
        {"touch", make<TouchCommand>},
        {"free", make<FreeCommand>},
        {"less", make<LessCommand>},
        {"sudo", make<SudoCommand>},
        {"chown", make<ChownCommand>},
        {"chmod", make<ChmodCommand>},
        {"ln", make<LnCommand>},
        {"scp", make<ScpCommand>},
        {"rsync", make<RsyncCommand>},
        {"whoami", make<WhoamiCommand>},
        {"date", make<DateCommand>},
        {"uptime", make<UptimeCommand>},
        {"clear", make<ClearCommand>},
        {"help", make<HelpCommand>},
        {"alias", make<AliasCommand>},
        {"unalias", make<UnaliasCommand>},
        {"venv", make<VenvCommand>},
        {"source", make<SourceCommand>},
        {".", make<DotCommand>},
        {"tab", make<TabCommand>},
        {"theme", make<ThemeCommand>},
        {"git", make<GitCommand>},
        {"python", make<PythonCommand>},
        {"export", make<ExportCommand>},
        {"unset", make<UnsetCommand>},
        {"env", make<EnvCommand>},
        {"plugins", make<PluginsCommand>},
    };
    return rows;
}

} // namespace

void register_builtin_commands(CommandRegistry& registry)
{
    for (const BuiltinRow& row : builtin_rows())
        registry.register_command(row.make());
}
