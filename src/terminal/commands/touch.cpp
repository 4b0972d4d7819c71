/*
 * Sets the times of files that exist and creates those that do not, one operand after another. The
 * flags are settled once, before the loop, and then each operand takes one of three ways: new
 * times, a skip under -c, or creation. A failure becomes a message and the loop goes on, so one
 * bad name does not stop the rest.
 */
#include "terminal/commands/touch.h"

#include "common/file_ops.h"
#include "common/paths.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/output_lines.h"

#include <cerrno>
#include <ctime>

namespace {

// The error messages in execute spell out "touch" themselves, so a new name has to be changed
// there too.
const QString COMMAND_NAME = QStringLiteral("touch");
const QString VERSION = QStringLiteral("0.1.0");
const QString DESCRIPTION = QStringLiteral("Change file timestamps");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... FILE..."), DESCRIPTION, {
        QStringLiteral("  -a                    change only the access time"),
        QStringLiteral("  -c, --no-create       do not create any files"),
        QStringLiteral("  -m                    change only the modification time"),
        QStringLiteral("  --version             output version information and exit"),
        QStringLiteral("  --help                display this help and exit"),
    });
}

} // namespace

TouchCommand::TouchCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void TouchCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    file_commands::OutputLines out(session);
    const file_commands::ScannedWords words = file_commands::scan_words(args);
    bool change_atime = words.flags.contains(QStringLiteral("a"));
    bool change_mtime = words.flags.contains(QStringLiteral("m"));
    const bool no_create = words.flags.contains(QStringLiteral("c")) || words.flags.contains(QStringLiteral("--no-create"));
    // Neither flag means both times, the same as giving -a and -m together.
    if (!change_atime && !change_mtime)
        change_atime = change_mtime = true;

    if (words.operands.isEmpty()) {
        out.add(QStringLiteral("touch: missing file operand"));
        return;
    }

    for (const QString& filename : words.operands) {
        const QString path = command_support::operand_path(session, filename);
        if (fsops::exists(path)) {
            try {
                // The status supplies the time that is to be kept. It is checked although the path
                // existed a moment ago, because the file can disappear in between.
                const auto st = fsops::status(path);
                if (!st)
                    throw fsops::Error::from_errno(errno, path);
                // The clock is read once per file, so its two times come out equal when both
                // change.
                timespec now {};
                ::clock_gettime(CLOCK_REALTIME, &now);
                // Both times are always passed, so the one not asked for is written back from the
                // status: with -a alone the access time becomes `now` and st_mtim stays,
                // nanoseconds included.
                fsops::set_times(path, change_atime ? now : st->st_atim, change_mtime ? now : st->st_mtim);
            } catch (const std::exception& error) {
                out.add(QStringLiteral("touch: setting times of '") + filename + QStringLiteral("': ")
                        + file_commands::error_text_for(error, path));
            }
            continue;
        }
        if (no_create) {
            // -c only passes over a missing name: "f/" where f is a file
            // names no folder, and that is said.
            if (paths::names_folder(path) && fsops::status_failure(path) == ENOTDIR)
                out.add(QStringLiteral("touch: setting times of '") + filename + QStringLiteral("': ")
                        + fsops::missing_reason(path));
            continue;
        }
        try {
            // The -a and -m flags play no part for a new file.
            fsops::touch_create(path);
        } catch (const std::exception& error) {
            out.add(QStringLiteral("touch: cannot touch '") + filename + QStringLiteral("': ")
                    + file_commands::error_text_for(error, path));
        }
    }
}
