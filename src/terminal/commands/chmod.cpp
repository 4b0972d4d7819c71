#include "terminal/commands/chmod.h"

#include "common/file_ops.h"
#include "common/paths.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/output_lines.h"

#include <climits>

namespace {

const QString COMMAND_NAME = QStringLiteral("chmod");
const QString VERSION = QStringLiteral("0.1.0");
const QString DESCRIPTION = QStringLiteral("Change file mode bits");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... MODE[,MODE]... FILE..."), DESCRIPTION, {
        QStringLiteral("  -R, --recursive       change files and directories recursively"),
        QStringLiteral("  --version             output version information and exit"),
        QStringLiteral("  --help                display this help and exit"),
    });
}

bool all_ascii_digits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

namespace chmod_detail {

std::optional<Mode> parse_mode(const QString& mode_str)
{
    Mode mode;
    if (all_ascii_digits(mode_str)) {
        mode.is_octal = true;
        for (QChar c : mode_str) {
            const int digit = c.unicode() - '0';
            if (digit > 7)
                return std::nullopt;
            if (!mode.octal_too_large) {
                mode.octal_mode = mode.octal_mode * 8 + unsigned(digit);
                if (mode.octal_mode > unsigned(INT_MAX))
                    mode.octal_too_large = true;
            }
        }
        return mode;
    }
    for (const QString& clause : mode_str.split(QLatin1Char(','))) {
        for (const QChar op : {QLatin1Char('+'), QLatin1Char('-'), QLatin1Char('=')}) {
            const qsizetype at = clause.indexOf(op);
            if (at < 0)
                continue;
            const qsizetype next = clause.indexOf(op, at + 1);
            mode.symbolic_ops.append({op, clause.mid(at + 1, next < 0 ? -1 : next - at - 1)});
            break;
        }
    }
    return mode;
}

unsigned apply_symbolic(const Mode& mode, unsigned current)
{
    unsigned new_mode = current;
    for (const auto& [op, perms] : mode.symbolic_ops) {
        unsigned bits = 0;
        if (perms.contains(QLatin1Char('r')))
            bits |= 0444;
        if (perms.contains(QLatin1Char('w')))
            bits |= 0222;
        if (perms.contains(QLatin1Char('x')))
            bits |= 0111;
        if (op == QLatin1Char('+'))
            new_mode |= bits;
        else if (op == QLatin1Char('-'))
            new_mode &= ~bits;
        else
            new_mode = bits;
    }
    return new_mode;
}

} // namespace chmod_detail

ChmodCommand::ChmodCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void ChmodCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    file_commands::OutputLines out(session);
    const file_commands::ScannedWords words = file_commands::scan_words(args);
    const bool recursive = words.flags.contains(QStringLiteral("R")) || words.flags.contains(QStringLiteral("--recursive"));
    if (words.operands.size() < 2) {
        out.add(QStringLiteral("chmod: missing operand"));
        return;
    }
    const QString mode_str = words.operands.first();
    const std::optional<chmod_detail::Mode> mode = chmod_detail::parse_mode(mode_str);
    if (!mode) {
        out.add(QStringLiteral("chmod: invalid mode: '") + mode_str + QStringLiteral("'"));
        return;
    }

    const auto do_chmod = [&](const QString& path) {
        try {
            if (mode->is_octal) {
                if (mode->octal_too_large)
                    throw fsops::Error(EOVERFLOW, QStringLiteral("signed integer is greater than maximum"));
                fsops::change_mode(path, mode_t(mode->octal_mode));
            } else {
                const auto st = fsops::status(path);
                if (!st)
                    throw fsops::Error::from_errno(errno, path);
                fsops::change_mode(path, chmod_detail::apply_symbolic(*mode, st->st_mode & 07777));
            }
        } catch (const std::exception& error) {
            out.add(QStringLiteral("chmod: changing permissions of '") + path + QStringLiteral("': ")
                    + file_commands::error_text_for(error, path));
        }
    };

    for (qsizetype i = 1; i < words.operands.size(); ++i) {
        const QString& word = words.operands.at(i);
        const QString path = session.resolve_path(word);
        if (!fsops::exists(path)) {
            out.add(QStringLiteral("chmod: cannot access '") + word + QStringLiteral("': No such file or directory"));
            continue;
        }
        do_chmod(path);
        if (recursive && fsops::is_dir(path)) {
            fsops::walk_top_down(path, [&](const QString& root, const QStringList& dirs, const QStringList& files) {
                for (const QString& name : dirs + files)
                    do_chmod(paths::join(root, name));
            });
        }
    }
}
