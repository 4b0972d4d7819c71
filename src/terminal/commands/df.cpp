/*
 * Prints a table of disk space, one row for each target. The targets are the operands as resolved
 * paths or, without operands, the drive roots the system reports, with the current folder as the
 * fallback. For each target execute checks that it exists, asks the platform service for its
 * volume's space, and lays out the figures with row_text. A target that fails gets a message in
 * place of its row, and the loop goes on.
 */
#include "terminal/commands/df.h"

#include "common/file_ops.h"
#include "platform/service.h"
#include "platform/system_facts.h"
#include "platform/text_error.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/system_support.h"
#include "terminal/commands/text_support.h"


namespace {

const QString COMMAND_NAME = QStringLiteral("df");
const QString VERSION = QStringLiteral("0.1.0");
const QString DESCRIPTION = QStringLiteral("Report file system disk space usage");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... [FILE]..."), DESCRIPTION, {
        QStringLiteral("  -h, --human-readable  print sizes in powers of 1024 (e.g., 1023M)"),
        QStringLiteral("  --version             output version information and exit"),
        QStringLiteral("  --help                display this help and exit"),
    });
}

// The widths are minimums: a longer value is not cut and pushes the later columns to the right.
// The header and the rows both pass through here, which keeps them aligned.
QString row_text(const QString& first, const QString& size, const QString& used, const QString& avail,
                 const QString& percent, const QString& last)
{
    return first.leftJustified(20) + QLatin1Char(' ') + size.rightJustified(10) + QLatin1Char(' ')
        + used.rightJustified(10) + QLatin1Char(' ') + avail.rightJustified(10) + QLatin1Char(' ') + percent + last;
}

// Drive roots by letter, "A:\" for bit 0; only the current folder when the
// system has no drive letters or does not tell them.
QStringList default_targets(const CommandSession& session)
{
    // Stays empty when the service throws, so a failed query and a system without drive letters
    // share the same fallback.
    std::optional<quint32> mask;
    try {
        mask = platform::service<platform::SystemFacts>().logical_drive_mask();
    } catch (const std::exception&) {
    }
    if (!mask)
        return {session.cwd()};
    QStringList roots;
    for (int bit = 0; bit < 26; ++bit) {
        if (*mask & (quint32(1) << bit))
            roots.append(QChar(u'A' + bit) + QStringLiteral(":\\"));
    }
    return roots;
}

} // namespace

DfCommand::DfCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

QString DfCommand::windows_drive_part(const QString& path)
{
    if (path.size() < 2)
        return QString();
    // Slashes are replaced one for one, so positions found in `normal` also fit `path`. The result
    // is cut from `path` and keeps the slashes the caller wrote.
    QString normal = path;
    normal.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (normal.startsWith(QLatin1String("\\\\"))) {
        // \\server\share, or \\?\UNC\server\share
        const qsizetype start = normal.left(8).toUpper() == QLatin1String("\\\\?\\UNC\\") ? 8 : 2;
        // The search starts past the prefix, at 8 for the long UNC form and 2 otherwise. In
        // \\srv\share\a the separators are found at 5 and 11, and the first 11 characters,
        // \\srv\share, are returned. With either separator absent, the whole path is the drive
        // part.
        const qsizetype first = normal.indexOf(QLatin1Char('\\'), start);
        if (first < 0)
            return path;
        const qsizetype second = normal.indexOf(QLatin1Char('\\'), first + 1);
        return second < 0 ? path : path.left(second);
    }
    if (normal.at(1) == QLatin1Char(':'))
        return path.left(2);
    return QString();
}

void DfCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    const text_support::FlagWords words = text_support::scan_flag_words(args);
    const bool human_readable = words.has(u"h", u"--human-readable");
    // Plain sizes are whole 1024-byte blocks, rounded down: 1536 bytes show as 1.
    const auto format_size = [human_readable](qint64 size_bytes) {
        if (!human_readable)
            return QString::number(system_support::floor_div(size_bytes, 1024));
        return system_support::scaled_size(double(size_bytes), {"B", "K", "M", "G", "T", "P"}, "E");
    };

    QStringList targets;
    for (const QString& word : words.operands)
        targets.append(command_support::operand_path(session, word));
    // Tests the operands as typed, so the defaults come in just when none was given.
    if (words.operands.isEmpty())
        targets = default_targets(session);

    // The header comes first, so it stands above the messages too.
    session.print_line(row_text(QStringLiteral("Filesystem"),
                                human_readable ? QStringLiteral("Size") : QStringLiteral("1K-blocks"),
                                QStringLiteral("Used"), QStringLiteral("Avail"), QStringLiteral("  Use%"),
                                QStringLiteral(" Mounted on")));

    for (const QString& target : targets) {
        try {
            // Checked before the volume is queried, so a missing target is reported with its own
            // reason.
            if (!fsops::exists(target)) {
                session.print_line(QStringLiteral("df: ") + target + QStringLiteral(": ")
                                   + fsops::missing_reason(target));
                continue;
            }
            const platform::VolumeSpace space =
                platform::service<platform::SystemFacts>().volume_space(fsops::encode(target));
            const QString drive = windows_drive_part(target);
            const QString fs_name = drive.isEmpty() ? target : drive;
            // The fraction is dropped, so 2 used of 3 gives 66. A volume that reports a total of 0
            // shows 0 percent, which avoids dividing by zero.
            const int percent = space.total > 0 ? int(double(space.used) / double(space.total) * 100) : 0;
            // The percentage is padded to 5 and followed by its sign, which makes it as wide as
            // the header's "  Use%".
            session.print_line(row_text(fs_name, format_size(space.total), format_size(space.used),
                                        format_size(space.free), QString::number(percent).rightJustified(5),
                                        QStringLiteral("% ") + target));
        } catch (const std::exception& error) {
            session.print_line(QStringLiteral("df: ") + target + QStringLiteral(": ")
                               + TextError::message_of(error));
        }
    }
}
