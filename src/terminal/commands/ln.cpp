#include "terminal/commands/ln.h"

#include "common/file_ops.h"
#include "common/paths.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/output_lines.h"

namespace {

const QString COMMAND_NAME = QStringLiteral("ln");
const QString VERSION = QStringLiteral("0.1.0");
const QString DESCRIPTION = QStringLiteral("Make links between files");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... TARGET LINK_NAME"), DESCRIPTION, {
        QStringLiteral("  -s, --symbolic        make symbolic links instead of hard links"),
        QStringLiteral("  -f, --force           remove existing destination files"),
        QStringLiteral("  --version             output version information and exit"),
        QStringLiteral("  --help                display this help and exit"),
    });
}

// Whether the entry at `link_path` is what the target names, so that
// removing it first would destroy the link's target: the same entry (also
// when it is a link itself), the entry the target leads to, or, for a hard
// link, the same file. A symbolic link's target counts both from the
// current folder (as the user typed it) and from the link's folder (as the
// link will read it).
bool link_path_is_target(bool symbolic, const QString& link_path, const QString& target, const QString& target_path)
{
    const auto entry = fsops::link_status(link_path);
    if (!entry)
        return false;
    const QString link_entry = fsops::entry_path(link_path);
    const auto names = [&](const QString& named) {
        return fsops::entry_path(named) == link_entry || fsops::real_path(named) == link_entry;
    };
    if (names(target_path))
        return true;
    if (symbolic)
        return names(paths::join(paths::dirname(link_path), target));
    const auto linked = fsops::status(target_path);
    return linked && fsops::same_file(*entry, *linked);
}

} // namespace

LnCommand::LnCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void LnCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    file_commands::OutputLines out(session);
    const file_commands::ScannedWords words = file_commands::scan_words(args);
    const bool symbolic = words.flags.contains(QStringLiteral("s")) || words.flags.contains(QStringLiteral("--symbolic"));
    const bool force = words.flags.contains(QStringLiteral("f")) || words.flags.contains(QStringLiteral("--force"));

    if (words.operands.isEmpty()) {
        out.add(QStringLiteral("ln: missing file operand"));
        return;
    }
    const QString target = words.operands.at(0);
    const QString link_name = words.operands.size() >= 2 ? words.operands.at(1) : paths::basename(target);

    QString link_path = session.resolve_path(link_name);
    if (fsops::is_dir(link_path))
        link_path = paths::join(link_path, paths::basename(target));
    const QString target_path = session.resolve_path(target);

    if (fsops::lexists(link_path)) {
        if (!force) {
            out.add(QStringLiteral("ln: failed to create link '") + link_name + QStringLiteral("': File exists"));
            return;
        }
        if (link_path_is_target(symbolic, link_path, target, target_path)) {
            out.add(QStringLiteral("ln: '") + target + QStringLiteral("' and '") + link_name
                    + QStringLiteral("' are the same file"));
            return;
        }
        try {
            if (fsops::is_dir(link_path) && !fsops::is_symlink(link_path))
                throw fsops::Error::from_errno(EISDIR, link_path);
            fsops::remove_file(link_path);
        } catch (const std::exception& error) {
            out.add(QStringLiteral("ln: cannot remove '") + link_name + QStringLiteral("': ")
                    + file_commands::error_text_for(error, link_path));
            return;
        }
    }

    try {
        if (symbolic) {
            fsops::make_symlink(target, link_path);
        } else {
            if (!fsops::exists(target_path)) {
                out.add(QStringLiteral("ln: failed to access '") + target + QStringLiteral("': No such file or directory"));
                return;
            }
            fsops::make_hard_link(target_path, link_path);
        }
    } catch (const fsops::Error& error) {
        if (error.code() == 0) {
            out.add(QStringLiteral("ln: error: ") + error.text());
        } else if (symbolic) {
            out.add(QStringLiteral("ln: failed to create symbolic link '") + link_name + QStringLiteral("': ")
                    + error.message()
                    + QStringLiteral("\n(Note: On Windows, Developer Mode must be enabled or run as Administrator)"));
        } else {
            out.add(QStringLiteral("ln: failed to create link '") + link_name + QStringLiteral("': ") + error.message());
        }
    } catch (const std::exception& error) {
        out.add(QStringLiteral("ln: error: ") + file_commands::error_text(error));
    }
}
