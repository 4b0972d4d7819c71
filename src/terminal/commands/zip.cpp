/*
 * Packs files and folders into a ZIP archive, and lists or unpacks one, as two commands. zip
 * refuses options it cannot carry out before it opens the archive, then hands each input to one
 * ZipWriter and closes it after the last. unzip opens one ZipReader and either walks its entries
 * to print a table or passes it to the extraction, which has its own check for refused words.
 * Exceptions thrown while an archive is in use end as one printed line that starts with the
 * command's name.
 */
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

// The writer compares file status rather than path text, so another spelling of the archive's path
// does not hide it. A path without a status counts as some other file.
bool is_archive_itself(const archives::ZipWriter& writer, const QString& path)
{
    const auto st = fsops::status(path);
    return st && writer.is_archive(*st);
}

// The form for files met while walking a folder. Links are followed because a link is stored as
// the file it names, so one that leads to the archive must be recognised too.
bool is_archive_itself(const archives::ZipWriter& writer, const fsops::OpenFolder& folder, const QByteArray& name)
{
    try {
        return writer.is_archive(folder.status(name, fsops::FollowLink::Yes));
    } catch (const fsops::Error&) {
        return false; // adding it tells why it cannot be read
    }
}

// The option of Info-ZIP's zip in `word` that reads the next word as its
// value, or -d, which deletes entries: here the value would be taken for
// the archive or a file to add, so such an option is refused. A group is
// read as Info-ZIP spells its options (-ds and -lf take a value, -dd and -l
// do not); long words whole.
std::optional<QString> zip_option_taking_a_value(const QString& word)
{
    static const QStringList long_words{
        QStringLiteral("--temp-path"),   QStringLiteral("--delete"),      QStringLiteral("--dot-size"),
        QStringLiteral("--include"),     QStringLiteral("--logfile-path"), QStringLiteral("--suffixes"),
        QStringLiteral("--output-file"), QStringLiteral("--password"),    QStringLiteral("--split-size"),
        QStringLiteral("--from-date"),   QStringLiteral("--before-date"), QStringLiteral("--unzip-command"),
        QStringLiteral("--unicode"),     QStringLiteral("--exclude"),     QStringLiteral("--compression-method"),
    };
    // The two-letter options stand before the single letters because the first match is returned:
    // "-ds" is then reported as "-ds" and not as "-d".
    static const QStringList taking_a_value{
        QStringLiteral("ds"), QStringLiteral("lf"), QStringLiteral("tt"), QStringLiteral("TT"), QStringLiteral("UN"),
        QStringLiteral("b"),  QStringLiteral("d"),  QStringLiteral("i"),  QStringLiteral("n"),  QStringLiteral("O"),
        QStringLiteral("P"),  QStringLiteral("s"),  QStringLiteral("t"),  QStringLiteral("x"),  QStringLiteral("Z"),
    };
    // Two-letter options that begin like one of those and take none.
    static const QStringList without_a_value{
        QStringLiteral("db"), QStringLiteral("dc"), QStringLiteral("dd"), QStringLiteral("df"), QStringLiteral("dg"),
        QStringLiteral("du"), QStringLiteral("dv"), QStringLiteral("nw"), QStringLiteral("sb"), QStringLiteral("sc"),
        QStringLiteral("sf"), QStringLiteral("so"), QStringLiteral("sp"), QStringLiteral("su"), QStringLiteral("sU"),
        QStringLiteral("sv"),
    };
    // A long word is compared whole and never read letter by letter, so the letters inside
    // "--recurse-paths" are not taken for options.
    if (word.startsWith(QLatin1String("--")))
        return long_words.contains(word) ? std::optional<QString>(word) : std::nullopt;
    if (!word.startsWith(QLatin1Char('-')))
        return std::nullopt;
    // Looks at each letter together with the one after it. In "-rx" the pair "rx" matches nothing,
    // then the last letter alone, "x", matches and "-x" is returned.
    for (qsizetype k = 1; k < word.size(); ++k) {
        const QString pair = word.mid(k, 2);
        // Must come before the search below, since "dd" also begins with "d". Both letters are
        // used up: in "-ddr" the next pair looked at is "r".
        if (without_a_value.contains(pair)) {
            ++k;
            continue;
        }
        for (const QString& option : taking_a_value) {
            if (pair.startsWith(option))
                return QLatin1Char('-') + option;
        }
    }
    return std::nullopt;
}

// unzip extracts every entry, each replaced without asking, into one
// folder: any other word asks for less, or elsewhere. Only the letters that
// change how much is printed (q, v) and -o (replacing without asking) go
// with it.
void note_what_extraction_does_not_carry_out(const QStringList& words, file_commands::FirstUnsupportedWord& refused)
{
    // The first word that is not an option is the archive; each later one names a member to
    // extract and is refused.
    bool archive_named = false;
    for (const QString& word : words) {
        if (word.startsWith(QLatin1String("--"))) {
            refused.option(word);
        } else if (word.startsWith(QLatin1Char('-')) && word.size() > 1) {
            // Every letter of a group is judged by itself: "-qj" passes q and refuses "-j". A lone
            // "-" is too short for this branch and counts as a name.
            for (qsizetype k = 1; k < word.size(); ++k) {
                if (!QStringLiteral("oqv").contains(word.at(k)))
                    refused.option(QLatin1Char('-') + word.at(k));
            }
        } else if (archive_named) {
            refused.member_name(word);
        } else {
            archive_named = true;
        }
    }
}

// Month 3 gives "03"; a value of two or more digits is left as it is.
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
    // The first operand is the archive and the rest are inputs, so fewer than two leaves nothing
    // to pack.
    if (words.operands.size() < 2) {
        out.add(QStringLiteral("zip: error: missing zipfile or input files"));
        return;
    }
    file_commands::FirstUnsupportedWord refused;
    // Goes through the words as typed, because the scanned flags no longer show which word would
    // have been an option's value. It runs before the writer is made, so a refused call leaves an
    // existing archive alone.
    for (const QString& word : args) {
        if (const std::optional<QString> option = zip_option_taking_a_value(word))
            refused.option(*option);
    }
    if (refused.text()) {
        out.add(QStringLiteral("zip: error: ") + *refused.text());
        return;
    }
    QString zip_name = words.operands.first();
    // The ending is compared without regard to case: "a" becomes "a.zip", while "A.ZIP" is kept.
    if (!zip_name.toLower().endsWith(QLatin1String(".zip")))
        zip_name += QStringLiteral(".zip");
    const QString zip_path = command_support::operand_path(session, zip_name);

    try {
        // Made before the inputs are looked at, since is_archive_itself asks the writer whether an
        // input is the archive being written.
        archives::ZipWriter zf(zip_path);
        for (qsizetype i = 1; i < words.operands.size(); ++i) {
            const QString& input_name = words.operands.at(i);
            const QString named = command_support::operand_path(session, input_name);
            // A missing input costs only a warning. The others are still added, and the archive is
            // closed as usual.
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
                // The folder gets an entry under its own last name even without -r; its contents
                // follow only with -r.
                zf.add_folder(full_path, paths::basename(full_path));
                if (!recurse)
                    continue;
                // A folder that cannot be read adds nothing, in silence; any
                // other failure to read one ends the archive with an error.
                std::optional<fsops::OpenFolder> top;
                // The top folder is opened apart from the walk, so that only a failure to open it
                // is tested for silence. The folder's own entry is already in the archive by then.
                try {
                    top.emplace(fsops::OpenFolder::open(full_path));
                } catch (const fsops::Error& error) {
                    if (fsops::passed_over_in_silence(error))
                        continue;
                    throw;
                }
                const QString base = paths::dirname(full_path);
                // Cuts paths so that names start with the folder itself. For "/home/u/Docs" the
                // base has 7 characters and the start is 8, so "/home/u/Docs/a.txt" becomes
                // "Docs/a.txt". A base of "/" already ends in the separator, so nothing is added
                // for one.
                const qsizetype relative_start = base.endsWith(paths::SEPARATOR) ? base.size() : base.size() + 1;
                // The opened folder is moved into the walk, so `top` must not be used afterwards.
                // The callback adds files only: a folder below the top appears in the archive
                // through the names of its files.
                fsops::walk_top_down(std::move(*top), [&](const fsops::OpenFolder& folder, const QList<fsops::FolderEntry>&,
                                               const QList<fsops::FolderEntry>& files) {
                    for (const fsops::FolderEntry& file : files) {
                        // The archive may lie inside the folder being packed, and would otherwise
                        // be added to itself.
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
            // A file named directly is stored without its folders: "docs/a.txt" goes in as
            // "a.txt".
            zf.add_file(full_path, paths::basename(full_path));
        }
        // Stands inside the try so that a failure to finish the archive is reported as well. An
        // exception from an input skips it.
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
        // -d is taken out before the words are scanned, because its value would otherwise count as
        // an operand: "-d out a.zip" leaves only "a.zip" in `rest`. Only the separate word is read
        // this way; "-dout" stays in `rest` and is refused as "-d" when extracting. The last -d
        // counts.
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
    // Listing writes no files, so words it does not use are let pass; extraction would do
    // something other than asked and therefore stops.
    if (!list_mode) {
        file_commands::FirstUnsupportedWord refused;
        note_what_extraction_does_not_carry_out(rest, refused);
        if (refused.text()) {
            out.add(QStringLiteral("unzip: error: ") + *refused.text());
            return;
        }
    }
    const QString zip_name = words.operands.first();
    // The name is tried as typed first, and ".zip" is added only when nothing exists there: "a"
    // opens a file called a if there is one, otherwise a.zip.
    QString zip_path = command_support::operand_path(session, zip_name);
    // The archive "" is ".zip", as zip names it.
    if (!fsops::exists(zip_path) && !zip_path.toLower().endsWith(QLatin1String(".zip")))
        zip_path = zip_path.isEmpty() ? session.resolve_path(QStringLiteral(".zip")) : zip_path + QStringLiteral(".zip");
    if (!fsops::exists(zip_path)) {
        // A name no file can have says why.
        const QString why =
            zip_path.contains(QChar(u'\0')) ? QStringLiteral(": ") + fsops::missing_reason(zip_path) : QString();
        // Shows the name as typed, not the path with ".zip" that was tried last.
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
            // The same `info` is filled anew for each entry, so whatever is needed from it must be
            // used before the next call.
            while (reader.next(info)) {
                const QDate date = info.modified.date();
                const QTime time = info.modified.time();
                const QString dt = QString::number(date.year()) + QLatin1Char('-') + two_digits(date.month())
                    + QLatin1Char('-') + two_digits(date.day()) + QLatin1Char(' ') + two_digits(time.hour())
                    + QLatin1Char(':') + two_digits(time.minute());
                // Sizes are right-aligned under the nine dashes of the heading; a longer one is
                // printed whole and pushes its row to the right.
                out.add(QString::number(info.size).rightJustified(9) + QStringLiteral("  ") + dt
                        + QStringLiteral("   ") + info.name);
                total_len += info.size;
                ++file_count;
            }
            out.add(QStringLiteral("---------                     -------"));
            // The 21 blanks equal the columns between size and name in a row: 2 blanks, 16
            // characters of date and time, and 3 blanks. The file count thus starts under the
            // names.
            out.add(QString::number(total_len).rightJustified(9) + QString(21, QLatin1Char(' '))
                    + QString::number(file_count) + QStringLiteral(" files"));
            return;
        }

        // Extraction goes to the session's current folder unless -d gives a name; an empty name
        // counts as none.
        QString extract_path = session.cwd();
        if (dest_dir && !dest_dir->isEmpty()) {
            extract_path = session.resolve_path(*dest_dir);
            // By now the reader has been built, so an archive that fails to open leaves no new
            // folder behind.
            if (!fsops::exists(extract_path))
                fsops::make_dirs(extract_path);
        }
        out.add(QStringLiteral("Archive:  ") + zip_name);
        archives::extract_zip(reader, extract_path,
                              [&](const QString& name) { out.add(QStringLiteral("  inflating: ") + name); });
    } catch (const archives::InvalidZipError&) {
        // This kind of failure has its own handler ahead of the general one, so the message can
        // name the archive as the user typed it.
        out.add(QStringLiteral("unzip: ") + zip_name + QStringLiteral(": not a valid zip file"));
    } catch (const std::exception& error) {
        out.add(QStringLiteral("unzip: error: ") + file_commands::error_text(error));
    }
}
