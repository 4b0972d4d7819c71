#include "terminal/commands/ln.h"

#include "common/file_ops.h"
#include "common/paths.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/output_lines.h"

#include <optional>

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

// Said after a symbolic link could not be made.
const QString WINDOWS_NOTE =
    QStringLiteral("\n(Note: On Windows, Developer Mode must be enabled or run as Administrator)");

// Where the system finds the target typed: joined to the current folder
// as it stands, so that ".." applies after the links before it ("deep/.."
// leaves the folder "deep" leads to), unlike the tidied `resolve_path`.
QString target_as_the_system_finds_it(const CommandSession& session, const QString& target)
{
    return paths::join(session.cwd(), target);
}

// Whether the entry at `link_path` is what the target names, so that
// removing it first would destroy the link's target: the same entry (also
// when it is a link itself), the entry the target leads to, or, for a hard
// link, the same file. The target counts both as tidied and as the system
// finds it, and a symbolic link's target also from the link's folder (as
// the link will read it).
bool link_path_is_target(bool symbolic, const QString& link_path, const QString& target,
                         const QStringList& target_paths)
{
    const auto entry = fsops::link_status(link_path);
    if (!entry)
        return false;
    const QString link_entry = fsops::entry_path(link_path);
    const auto names = [&](const QString& named) {
        return fsops::entry_path(named) == link_entry || fsops::real_path(named) == link_entry;
    };
    for (const QString& target_path : target_paths) {
        if (names(target_path))
            return true;
        const auto linked = fsops::status(target_path);
        if (!symbolic && linked && fsops::same_file(*entry, *linked))
            return true;
    }
    return symbolic && names(paths::join(paths::dirname(link_path), target));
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

    QString link_path = command_support::operand_path(session, link_name);
    if (fsops::is_dir(link_path))
        link_path = paths::join(link_path, paths::basename(target));
    const QString target_path = command_support::operand_path(session, target);

    // Why the link cannot be made, when that is known beforehand: a hard
    // link's target is not there, or a symbolic link would hold the empty
    // text, which the system refuses. Said before anything standing at the
    // link's name is removed.
    std::optional<QString> unlinkable;
    if (!symbolic && !fsops::exists(target_path))
        unlinkable = QStringLiteral("ln: failed to access '") + target + QStringLiteral("': ")
            + fsops::missing_reason(target_path);
    else if (symbolic && target.isEmpty())
        unlinkable = QStringLiteral("ln: failed to create symbolic link '") + link_name + QStringLiteral("': ")
            + fsops::missing_reason(target_path) + WINDOWS_NOTE;

    if (fsops::lexists(link_path)) {
        if (!force) {
            out.add(QStringLiteral("ln: failed to create link '") + link_name + QStringLiteral("': File exists"));
            return;
        }
        const QStringList target_paths({target_path, target_as_the_system_finds_it(session, target)});
        if (link_path_is_target(symbolic, link_path, target, target_paths)) {
            out.add(QStringLiteral("ln: '") + target + QStringLiteral("' and '") + link_name
                    + QStringLiteral("' are the same file"));
            return;
        }
        if (unlinkable) {
            out.add(*unlinkable);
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

    if (unlinkable) {
        out.add(*unlinkable);
        return;
    }
    try {
        if (symbolic) {
            fsops::make_symlink(target, link_path);
        } else {
            // A target that is a symbolic link is followed: the new name is
            // for the file it leads to.
            fsops::make_hard_link(fsops::real_path(target_path), link_path);
        }
    } catch (const fsops::Error& error) {
        if (error.code() == 0) {
            out.add(QStringLiteral("ln: error: ") + error.text());
        } else if (symbolic) {
            out.add(QStringLiteral("ln: failed to create symbolic link '") + link_name + QStringLiteral("': ")
                    + error.message() + WINDOWS_NOTE);
        } else {
            out.add(QStringLiteral("ln: failed to create link '") + link_name + QStringLiteral("': ") + error.message());
        }
    } catch (const std::exception& error) {
        out.add(QStringLiteral("ln: error: ") + file_commands::error_text(error));
    }
}
