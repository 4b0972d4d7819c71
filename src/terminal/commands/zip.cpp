#include "terminal/commands/zip.h"

#include "common/archives.h"
#include "common/file_ops.h"
#include "common/open_folder.h"
#include "common/paths.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/output_lines.h"

#include <optional>

namespace {

const QString VERSION = QStringLiteral("0.1.0");

QString zip_help_text()
{
    return QStringList{
        QStringLiteral("Usage: zip [OPTION]... [zipfile] [file]..."),
        QStringLiteral("Package and compress (archive) files."),
        QString(),
        QStringLiteral("Options:"),
        QStringLiteral("  -r, --recurse-paths  travel the directory structure recursively"),
        QStringLiteral("  -q, --quiet          quiet operation"),
        QStringLiteral("  --version            output version information and exit"),
        QStringLiteral("  --help               display this help and exit"),
    }
        .join(QLatin1Char('\n'));
}

QString unzip_help_text()
{
    return QStringList{
        QStringLiteral("Usage: unzip [OPTION]... [zipfile]"),
        QStringLiteral("List, test and extract compressed files in a ZIP archive."),
        QString(),
        QStringLiteral("Options:"),
        QStringLiteral("  -l, --list           list archive files (short format)"),
        QStringLiteral("  -d dir               extract files into exdir"),
        QStringLiteral("  --version            output version information and exit"),
        QStringLiteral("  --help               display this help and exit"),
    }
        .join(QLatin1Char('\n'));
}

bool is_archive_itself(const archives::ZipWriter& writer, const QString& path)
{
    const auto st = fsops::status(path);
    return st && writer.is_archive(*st);
}

bool is_archive_itself(const archives::ZipWriter& writer, const fsops::OpenFolder& folder, const QByteArray& name)
{
    try {
        return writer.is_archive(folder.status(name, fsops::FollowLink::Yes));
    } catch (const fsops::Error&) {
        return false; // adding it tells why it cannot be read
    }
}

QString two_digits(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// ------------------------------------------------------------------ zip

ZipCommand::ZipCommand()
    : Command(QStringLiteral("zip"), QStringLiteral("Package and compress (archive) files (v") + VERSION + QLatin1Char(')'))
{
}

void ZipCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, QStringLiteral("zip"), VERSION, zip_help_text()))
        return;

    file_commands::OutputLines out(session);
    const file_commands::ScannedWords words = file_commands::scan_words(args);
    const bool recurse = words.flags.contains(QStringLiteral("r")) || words.flags.contains(QStringLiteral("--recurse-paths"));
    const bool quiet = words.flags.contains(QStringLiteral("q")) || words.flags.contains(QStringLiteral("--quiet"));
    if (words.operands.size() < 2) {
        out.add(QStringLiteral("zip: error: missing zipfile or input files"));
        return;
    }
    QString zip_name = words.operands.first();
    if (!zip_name.toLower().endsWith(QLatin1String(".zip")))
        zip_name += QStringLiteral(".zip");
    const QString zip_path = command_support::operand_path(session, zip_name);

    try {
        archives::ZipWriter zf(zip_path);
        for (qsizetype i = 1; i < words.operands.size(); ++i) {
            const QString& input_name = words.operands.at(i);
            const QString named = command_support::operand_path(session, input_name);
            if (!fsops::exists(named)) {
                out.add(QStringLiteral("zip: warning: ") + input_name + QStringLiteral(": ")
                        + fsops::missing_reason(named));
                continue;
            }
            // "Docs/" goes in as Docs.
            const QString full_path = paths::without_trailing_separators(named);
            if (is_archive_itself(zf, full_path))
                continue;
            if (fsops::is_dir(full_path)) {
                if (!quiet)
                    out.add(QStringLiteral("  adding: ") + input_name + QStringLiteral("/ (stored 0%)"));
                zf.add_folder(full_path, paths::basename(full_path));
                if (!recurse)
                    continue;
                // A folder that cannot be read adds nothing, in silence; any
                // other failure to read one ends the archive with an error.
                std::optional<fsops::OpenFolder> top;
                try {
                    top.emplace(fsops::OpenFolder::open(full_path));
                } catch (const fsops::Error& error) {
                    if (fsops::passed_over_in_silence(error))
                        continue;
                    throw;
                }
                const QString base = paths::dirname(full_path);
                const qsizetype relative_start = base.endsWith(paths::SEPARATOR) ? base.size() : base.size() + 1;
                fsops::walk_top_down(std::move(*top), [&](const fsops::OpenFolder& folder, const QList<fsops::FolderEntry>&,
                                               const QList<fsops::FolderEntry>& files) {
                    for (const fsops::FolderEntry& file : files) {
                        if (is_archive_itself(zf, folder, file.name))
                            continue;
                        const QString arcname = folder.path_of(file.name).mid(relative_start);
                        if (!quiet)
                            out.add(QStringLiteral("  adding: ") + fsops::shown(arcname));
                        // A link to a file is stored as the file it names.
                        zf.add_file(folder, file.name, arcname);
                    }
                });
                continue;
            }
            if (!quiet)
                out.add(QStringLiteral("  adding: ") + input_name);
            zf.add_file(full_path, paths::basename(full_path));
        }
        zf.close();
    } catch (const std::exception& error) {
        out.add(QStringLiteral("zip: error: ") + file_commands::error_text(error));
    }
}

// ---------------------------------------------------------------- unzip

UnzipCommand::UnzipCommand()
    : Command(QStringLiteral("unzip"),
              QStringLiteral("List, test and extract compressed files in a ZIP archive (v") + VERSION + QLatin1Char(')'))
{
}

void UnzipCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, QStringLiteral("unzip"), VERSION, unzip_help_text()))
        return;

    file_commands::OutputLines out(session);
    std::optional<QString> dest_dir;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("-d")) {
            if (i + 1 >= args.size()) {
                out.add(QStringLiteral("unzip: option requires an argument -- d"));
                return;
            }
            dest_dir = args.at(++i);
            continue;
        }
        rest.append(args.at(i));
    }
    const file_commands::ScannedWords words = file_commands::scan_words(rest);
    const bool list_mode = words.flags.contains(QStringLiteral("l")) || words.flags.contains(QStringLiteral("--list"));
    if (words.operands.isEmpty()) {
        out.add(QStringLiteral("unzip: error: missing zipfile"));
        return;
    }
    const QString zip_name = words.operands.first();
    QString zip_path = command_support::operand_path(session, zip_name);
    // The archive "" is ".zip", as zip names it.
    if (!fsops::exists(zip_path) && !zip_path.toLower().endsWith(QLatin1String(".zip")))
        zip_path = zip_path.isEmpty() ? session.resolve_path(QStringLiteral(".zip")) : zip_path + QStringLiteral(".zip");
    if (!fsops::exists(zip_path)) {
        // A name no file can have says why.
        const QString why =
            zip_path.contains(QChar(u'\0')) ? QStringLiteral(": ") + fsops::missing_reason(zip_path) : QString();
        out.add(QStringLiteral("unzip: cannot find or open ") + zip_name + why);
        return;
    }

    try {
        archives::ZipReader reader(zip_path);
        if (list_mode) {
            out.add(QStringLiteral("Archive:  ") + zip_name);
            out.add(QStringLiteral("  Length      Date    Time    Name"));
            out.add(QStringLiteral("---------  ---------- -----   ----"));
            qint64 total_len = 0;
            qint64 file_count = 0;
            archives::ZipEntryInfo info;
            while (reader.next(info)) {
                const QDate date = info.modified.date();
                const QTime time = info.modified.time();
                const QString dt = QString::number(date.year()) + QLatin1Char('-') + two_digits(date.month())
                    + QLatin1Char('-') + two_digits(date.day()) + QLatin1Char(' ') + two_digits(time.hour())
                    + QLatin1Char(':') + two_digits(time.minute());
                out.add(QString::number(info.size).rightJustified(9) + QStringLiteral("  ") + dt
                        + QStringLiteral("   ") + info.name);
                total_len += info.size;
                ++file_count;
            }
            out.add(QStringLiteral("---------                     -------"));
            out.add(QString::number(total_len).rightJustified(9) + QString(21, QLatin1Char(' '))
                    + QString::number(file_count) + QStringLiteral(" files"));
            return;
        }

        QString extract_path = session.cwd();
        if (dest_dir && !dest_dir->isEmpty()) {
            extract_path = session.resolve_path(*dest_dir);
            if (!fsops::exists(extract_path))
                fsops::make_dirs(extract_path);
        }
        out.add(QStringLiteral("Archive:  ") + zip_name);
        archives::extract_zip(reader, extract_path,
                              [&](const QString& name) { out.add(QStringLiteral("  inflating: ") + name); });
    } catch (const archives::InvalidZipError&) {
        out.add(QStringLiteral("unzip: ") + zip_name + QStringLiteral(": not a valid zip file"));
    } catch (const std::exception& error) {
        out.add(QStringLiteral("unzip: error: ") + file_commands::error_text(error));
    }
}
