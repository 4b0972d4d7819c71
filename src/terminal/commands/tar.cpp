#include "terminal/commands/tar.h"

#include "common/archives.h"
#include "common/file_ops.h"
#include "common/open_folder.h"
#include "common/paths.h"
#include "common/text_order.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/output_lines.h"
#include "terminal/commands/tar_extractor.h"

#include <QMap>
#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

const QString COMMAND_NAME = QStringLiteral("tar");
const QString VERSION = QStringLiteral("0.1.0");
const QString DESCRIPTION = QStringLiteral("Store, list or extract files in an archive");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION...] [FILE]..."), DESCRIPTION, {
        QStringLiteral("  -c, --create       create a new archive"),
        QStringLiteral("  -x, --extract      extract files from an archive"),
        QStringLiteral("  -t, --list         list the contents of an archive"),
        QStringLiteral("  -v, --verbose      verbosely list files processed"),
        QStringLiteral("  -f, --file=ARCHIVE use archive file or device ARCHIVE"),
        QStringLiteral("  -z, --gzip         filter the archive through gzip"),
        QStringLiteral("  --version          output version information and exit"),
        QStringLiteral("  --help             display this help and exit"),
    });
}

// Letters extraction takes beyond those of the modes, v, z and f: a
// compression, which reading finds from the archive anyway.
bool is_compression_letter(QChar letter)
{
    return letter == QLatin1Char('j') || letter == QLatin1Char('J') || letter == QLatin1Char('a')
        || letter == QLatin1Char('Z');
}

// The long words of the compressions reading finds anyway.
bool is_compression_word(const QString& word)
{
    static const QStringList words{
        QStringLiteral("--bzip2"), QStringLiteral("--xz"),       QStringLiteral("--zstd"),
        QStringLiteral("--lzip"),  QStringLiteral("--compress"), QStringLiteral("--uncompress"),
        QStringLiteral("--gunzip"), QStringLiteral("--ungzip"),  QStringLiteral("--auto-compress"),
    };
    return words.contains(word);
}

// A member's name as listed: a folder's trailing "/" removed, bytes that
// are not UTF-8 shown as U+FFFD.
QString listed_name(const archives::TarMember& member)
{
    QString name = fsops::shown(member.name);
    if (member.kind == archives::TarMember::Kind::Folder) {
        while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
            name.chop(1);
    }
    return name;
}

// ----------------------------------------------------------------- create

// An entry's name in the file system's bytes and as text.
struct NamedEntry {
    QByteArray name;
    QString text;
};

// The entries of `folder` in code-point order of their names.
QList<NamedEntry> sorted_entries(const fsops::OpenFolder& folder)
{
    QList<NamedEntry> entries;
    for (const fsops::FolderEntry& entry : folder.entries())
        entries.append({entry.name, fsops::decode(entry.name)});
    std::sort(entries.begin(), entries.end(), [](const NamedEntry& a, const NamedEntry& b) {
        return text_order::code_point_less(a.text, b.text);
    });
    return entries;
}

// A folder being added: its entries in member order, how far the walk has
// got, and the member name its entries' names follow.
struct FolderToAdd {
    QList<NamedEntry> entries;
    qsizetype next = 0;
    QString member_prefix;
};

// Adds the folder the chain is in as the member `member_name` and queues its
// entries after it.
void add_folder_here(archives::TarWriter& writer, const fsops::FolderChain& chain, const QString& member_name,
                     std::vector<FolderToAdd>& levels)
{
    writer.add_folder(chain.here(), member_name);
    levels.push_back(FolderToAdd{sorted_entries(chain.here()), 0, member_name + QLatin1Char('/')});
}

// Adds the entry `entry` of `holder` as the member `member_name`, and a
// folder's contents after it. Each folder is entered from its parent without
// following a link, so a folder swapped for a link meanwhile is an error,
// never a way to another folder's files; however deep the tree, the walk
// holds a bounded number of descriptors (fsops::FolderChain).
void add_to_archive(archives::TarWriter& writer, const fsops::OpenFolder& holder, const QByteArray& entry,
                    const QString& member_name)
{
    const struct stat st = holder.status(entry);
    if (writer.is_archive(st))
        return;
    if (!S_ISDIR(st.st_mode)) {
        writer.add(holder, entry, member_name);
        return;
    }
    fsops::FolderChain chain(holder.open_folder(entry));
    std::vector<FolderToAdd> levels;
    add_folder_here(writer, chain, member_name, levels);
    while (!levels.empty()) {
        FolderToAdd& level = levels.back();
        if (level.next < level.entries.size()) {
            const NamedEntry& inside = level.entries.at(level.next++);
            const QString inside_member = level.member_prefix + inside.text;
            const fsops::OpenFolder& folder = chain.here();
            const struct stat inside_status = folder.status(inside.name);
            if (writer.is_archive(inside_status))
                continue;
            if (!S_ISDIR(inside_status.st_mode)) {
                writer.add(folder, inside.name, inside_member);
                continue;
            }
            chain.enter(inside.name);
            add_folder_here(writer, chain, inside_member, levels);
            continue;
        }
        levels.pop_back();
        if (!levels.empty())
            chain.leave();
    }
}

// ------------------------------------------------------------------- read

// Runs `read` over the archive. When reading fails and the compressed
// stream is damaged or cut short, that is the error reported: what the
// damage did to the tar data says less.
template <class Read>
void read_checked(const QString& archive_path, Read read)
{
    try {
        read();
    } catch (const archives::ArchiveError&) {
        archives::check_tar_compression(archive_path);
        throw;
    }
}

// Prints the name of every member.
void list_members(const QString& archive_path, file_commands::OutputLines& out)
{
    read_checked(archive_path, [&] {
        archives::TarReader reader(archive_path);
        archives::TarMember member;
        while (reader.next(member))
            out.add(listed_name(member));
    });
}

} // namespace

TarCommand::TarCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void TarCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    file_commands::OutputLines out(session);
    QChar mode_op;
    bool verbose = false;
    bool gzip = false;
    std::optional<QString> archive_name;
    QStringList target_files;
    // Extraction writes the whole archive into the current folder: a word
    // that asks for less, or elsewhere, stops it.
    file_commands::FirstUnsupportedWord not_extracted;

    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args.at(i);
        if (!word.startsWith(QLatin1Char('-')) || word.size() < 2) {
            target_files.append(word);
            not_extracted.member_name(word);
            continue;
        }
        if (word == QLatin1String("--create")) {
            mode_op = QLatin1Char('c');
        } else if (word == QLatin1String("--extract")) {
            mode_op = QLatin1Char('x');
        } else if (word == QLatin1String("--list")) {
            mode_op = QLatin1Char('t');
        } else if (word == QLatin1String("--verbose")) {
            verbose = true;
        } else if (word == QLatin1String("--gzip")) {
            gzip = true;
        } else if (word.startsWith(QLatin1String("--file="))) {
            archive_name = word.mid(word.indexOf(QLatin1Char('=')) + 1);
        } else if (word == QLatin1String("--file")) {
            if (i + 1 >= args.size()) {
                out.add(QStringLiteral("tar: option '--file' requires an argument"));
                return;
            }
            archive_name = args.at(++i);
        } else {
            // Any other long word is read letter by letter too; extraction
            // names it whole.
            const bool long_word = word.startsWith(QLatin1String("--"));
            if (long_word && word.size() > 2 && !is_compression_word(word))
                not_extracted.option(word);
            for (qsizetype k = 1; k < word.size(); ++k) {
                const QChar letter = word.at(k);
                if (letter == QLatin1Char('c') || letter == QLatin1Char('x') || letter == QLatin1Char('t')) {
                    mode_op = letter;
                } else if (letter == QLatin1Char('v')) {
                    verbose = true;
                } else if (letter == QLatin1Char('z')) {
                    gzip = true;
                } else if (letter == QLatin1Char('f')) {
                    if (i + 1 >= args.size()) {
                        out.add(QStringLiteral("tar: option requires an argument -- f"));
                        return;
                    }
                    archive_name = args.at(++i);
                    break;
                } else if (!long_word && !is_compression_letter(letter)) {
                    not_extracted.option(QLatin1Char('-') + letter);
                }
            }
        }
    }

    if (mode_op.isNull()) {
        out.add(QStringLiteral("tar: must specify one of -c, -x, -t"));
        return;
    }
    if (!archive_name || archive_name->isEmpty()) {
        out.add(QStringLiteral("tar: refusing to read/write to terminal (missing -f option)"));
        return;
    }
    if (mode_op == QLatin1Char('x') && not_extracted.text()) {
        out.add(QStringLiteral("tar: Error: ") + *not_extracted.text());
        return;
    }
    const QString archive_path = command_support::operand_path(session, *archive_name);

    try {
        if (mode_op == QLatin1Char('c')) {
            if (target_files.isEmpty()) {
                out.add(QStringLiteral("tar: cowardly refusing to create an empty archive"));
                return;
            }
            archives::TarWriter writer(archive_path, gzip);
            for (const QString& name : target_files) {
                const QString full_path = command_support::operand_path(session, name);
                if (!fsops::exists(full_path)) {
                    out.add(QStringLiteral("tar: ") + name + QStringLiteral(": Cannot stat: ")
                            + fsops::missing_reason(full_path));
                    continue;
                }
                if (verbose)
                    out.add(name);
                const fsops::EntryPlace place = fsops::place_of(full_path);
                // "Docs/" goes in as Docs.
                add_to_archive(writer, place.folder, place.name,
                               paths::basename(paths::without_trailing_separators(full_path)));
            }
            writer.close();
            return;
        }

        if (!fsops::exists(archive_path)) {
            out.add(QStringLiteral("tar: ") + *archive_name + QStringLiteral(": Cannot open: ")
                    + fsops::missing_reason(archive_path));
            return;
        }
        if (mode_op == QLatin1Char('t')) {
            list_members(archive_path, out);
            // A listing that read every header can still come from a damaged
            // stream; say so rather than let it pass for a good archive.
            archives::check_tar_compression(archive_path);
            return;
        }
        if (verbose)
            list_members(archive_path, out);
        std::optional<archives::TarReader> reader;
        read_checked(archive_path, [&] { reader.emplace(archive_path); });
        // The whole compressed stream is checked before any file is
        // replaced: a gzip trailer that does not match comes only at its end.
        archives::check_tar_compression(archive_path);
        TarExtractor extractor(session.cwd());
        archives::TarMember member;
        try {
            while (reader->next(member))
                extractor.extract(*reader, member);
        } catch (const std::exception&) {
            try {
                extractor.remove_links_leading_out();
            } catch (const std::exception&) {
                // The member's own error is the one to report.
            }
            throw;
        }
        extractor.finish();
    } catch (const std::exception& error) {
        out.add(QStringLiteral("tar: Error: ") + file_commands::error_text(error));
    }
}
