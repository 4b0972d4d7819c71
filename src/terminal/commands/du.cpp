#include "terminal/commands/du.h"

#include "common/file_ops.h"
#include "common/open_folder.h"
#include "common/paths.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/system_support.h"
#include "terminal/commands/text_support.h"

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

const QString COMMAND_NAME = QStringLiteral("du");
const QString VERSION = QStringLiteral("0.1.0");
const QString DESCRIPTION = QStringLiteral("Estimate file space usage");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... [FILE]..."), DESCRIPTION, {
        QStringLiteral("  -a, --all             write counts for all files, not just directories"),
        QStringLiteral("  -h, --human-readable  print sizes in human readable format (e.g., 1K 234M 2G)"),
        QStringLiteral("  -s, --summarize       display only a total for each argument"),
        QStringLiteral("  --version             output version information and exit"),
        QStringLiteral("  --help                display this help and exit"),
    });
}

// One entry of a folder that is neither a folder nor a symbolic link.
struct FileEntry {
    QByteArray name;
    qint64 size = 0;
};

// One folder as the walk hands it over: its path as text, the folders below
// it that the walk entered, and its files with their lengths. Symbolic links
// are left out altogether: a link to a file counts nothing and a link to a
// folder is not entered.
struct Folder {
    QString text;
    std::vector<QByteArray> entered;
    std::vector<FileEntry> files;
};

// Lists the open `folder`; false when it cannot be listed (to its end).
bool list_folder(const fsops::OpenFolder& open, Folder& folder)
{
    int failure = 0;
    const QList<fsops::FolderEntry> entries = open.entries(&failure);
    if (failure != 0)
        return false;
    folder.text = open.path();
    for (const fsops::FolderEntry& entry : entries) {
        if (entry.kind == fsops::EntryKind::Folder) {
            folder.entered.push_back(entry.name);
            continue;
        }
        if (entry.kind == fsops::EntryKind::Link)
            continue;
        try {
            folder.files.push_back({entry.name, qint64(open.status(entry.name).st_size)});
        } catch (const fsops::Error&) {
            // gone meanwhile: counts nothing
        }
    }
    return true;
}

// Walks the tree below the open `top` bottom-up: every folder after all
// folders below it, sibling folders in listing order, each subtree complete
// before the next, `top` last. Each folder is entered from its parent
// without following a link; folders that cannot be entered or listed are
// skipped. Returns the total of the files below.
qint64 walk_bottom_up(const fsops::OpenFolder& top, const std::function<void(const Folder&, qint64 total)>& visit)
{
    Folder folder;
    if (!list_folder(top, folder))
        return 0;
    qint64 total = 0;
    for (const FileEntry& file : folder.files)
        total += file.size;
    for (const QByteArray& name : folder.entered) {
        std::optional<fsops::OpenFolder> inside;
        try {
            inside.emplace(top.open_folder(name));
        } catch (const fsops::Error&) {
            continue;
        }
        total += walk_bottom_up(*inside, visit);
    }
    visit(folder, total);
    return total;
}

} // namespace

DuCommand::DuCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void DuCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    const text_support::FlagWords words = text_support::scan_flag_words(args);
    const bool human_readable = words.has(u"h", u"--human-readable");
    const bool summarize = words.has(u"s", u"--summarize");
    const bool all_files = words.has(u"a", u"--all");
    const QStringList operands = words.operands.isEmpty() ? QStringList{QStringLiteral(".")} : words.operands;

    const auto format_size = [human_readable](qint64 size_bytes) {
        if (!human_readable)
            return QString::number((size_bytes + 1023) / 1024);
        return system_support::scaled_size(double(size_bytes), {"B", "K", "M", "G", "T", "P"}, "E");
    };
    const QString cwd = session.cwd();

    for (const QString& path_str : operands) {
        const QString target = session.resolve_path(path_str);
        const std::optional<struct stat> status = fsops::status(target);
        if (!status) {
            session.print_line(QStringLiteral("du: cannot access '") + path_str
                               + QStringLiteral("': No such file or directory"));
            continue;
        }

        if (S_ISREG(status->st_mode)) {
            session.print_line(format_size(qint64(status->st_size)) + QLatin1Char('\t') + path_str);
            continue;
        }

        const std::optional<fsops::OpenFolder> top = fsops::OpenFolder::try_open(target);
        if (summarize) {
            const qint64 total = top ? walk_bottom_up(*top, [](const Folder&, qint64) {}) : 0;
            session.print_line(format_size(total) + QLatin1Char('\t') + path_str);
            continue;
        }
        if (!top)
            continue;
        walk_bottom_up(*top, [&](const Folder& folder, qint64 total) {
            if (all_files) {
                for (const FileEntry& file : folder.files) {
                    const QString file_path = paths::join(folder.text, fsops::decode(file.name));
                    session.print_line(format_size(file.size) + QLatin1Char('\t')
                                       + fsops::shown(paths::relative(file_path, cwd)));
                }
            }
            const QString shown = fsops::shown(paths::relative(folder.text, cwd));
            session.print_line(format_size(total) + QLatin1Char('\t')
                               + (shown == QLatin1String(".") ? path_str : shown));
        });
    }
}
