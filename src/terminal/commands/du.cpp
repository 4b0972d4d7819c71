#include "terminal/commands/du.h"

#include "common/file_ops.h"
#include "common/open_folder.h"
#include "common/paths.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/system_support.h"
#include "terminal/commands/text_support.h"

#include <algorithm>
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

// One folder as the walk lists it: the folders below it that the walk
// enters, and its files with their lengths. Symbolic links are left out
// altogether: a link to a file counts nothing and a link to a folder is not
// entered.
struct Folder {
    std::vector<QByteArray> entered;
    std::vector<FileEntry> files;
};

// Lists the open `folder`. Throws fsops::Error when it cannot be listed (to
// its end).
Folder listed(const fsops::OpenFolder& open)
{
    Folder folder;
    for (const fsops::FolderEntry& entry : open.entries()) {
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
    return folder;
}

// A folder of the walk below it: what it holds, how far the walk has got
// into its folders, and the total of the files below it so far.
struct FolderInWalk {
    Folder folder;
    std::size_t next = 0;
    qint64 total = 0;
};

// A folder as the walk hands it over: what it holds, the total below it,
// and its path under the top ("" for the top itself), valid during the
// visit only.
struct VisitedFolder {
    const Folder& folder;
    qint64 total;
    QStringView below;
};

// Walks the tree below the open `top` bottom-up: every folder after all
// folders below it, sibling folders in listing order, each subtree complete
// before the next, `top` last. Each folder is entered from its parent
// without following a link; folders that cannot be entered or listed are
// passed over, in silence when they cannot be read, else told to `failed`;
// when the walk cannot get back up (the tree changed under it), `failed` is
// told and the walk ends there. Returns the total of the files below.
qint64 walk_bottom_up(fsops::OpenFolder top, const std::function<void(const VisitedFolder&)>& visit,
                      const std::function<void(const fsops::Error&)>& failed)
{
    // The path of a folder below the top follows the top's path and one
    // separator.
    const qsizetype below_start = top.path().size() + (top.path().endsWith(paths::SEPARATOR) ? 0 : 1);
    fsops::FolderChain chain(std::move(top));
    std::vector<FolderInWalk> levels;
    // Lists the folder the walk has just reached; false when passed over.
    const auto arrive = [&] {
        try {
            FolderInWalk level{listed(chain.here()), 0, 0};
            for (const FileEntry& file : level.folder.files)
                level.total += file.size;
            levels.push_back(std::move(level));
            return true;
        } catch (const fsops::Error& error) {
            if (!fsops::passed_over_in_silence(error))
                failed(error);
            return false;
        }
    };
    // Going back up is never passed over: the rest of the tree lies there.
    const auto leave = [&] {
        try {
            chain.leave();
            return true;
        } catch (const fsops::Error& error) {
            failed(error);
            return false;
        }
    };
    if (!arrive())
        return 0;
    for (;;) {
        FolderInWalk& level = levels.back();
        if (level.next < level.folder.entered.size()) {
            try {
                chain.enter(level.folder.entered[level.next++]);
            } catch (const fsops::Error& error) {
                if (!fsops::passed_over_in_silence(error))
                    failed(error);
                continue;
            }
            if (!arrive() && !leave())
                return levels.front().total;
            continue;
        }
        const QString& path = chain.here().path();
        visit(VisitedFolder{level.folder, level.total,
                            chain.depth() == 0 ? QStringView() : QStringView(path).sliced(below_start)});
        const qint64 total = level.total;
        levels.pop_back();
        if (levels.empty())
            return total;
        levels.back().total += total;
        if (!leave())
            return levels.front().total;
    }
}

// The paths du shows for the entries below one operand: each relative to
// the session's folder. Worked out once for the operand, so that an entry
// deep in its tree costs the length of its own path, not a comparison of
// two whole paths name by name.
class ShownPaths {
public:
    ShownPaths(const QString& target, const QString& cwd)
        : m_top(paths::relative(target, cwd))
    {
        const QStringList climbed = m_top.split(paths::SEPARATOR);
        m_above_cwd = std::all_of(climbed.begin(), climbed.end(), [](const QString& part) {
            return part == QLatin1String("..") || part == QLatin1String(".");
        });
        if (!m_above_cwd)
            return;
        const QString down = paths::relative(cwd, target);
        if (down != QLatin1String(".")) {
            m_down_to_cwd = down;
            m_climbs = qsizetype(down.count(paths::SEPARATOR)) + 1;
        }
    }

    // Appends to `out` the path of the entry `below` the operand ("" for the
    // operand itself) relative to the session's folder. False when that is
    // the session's folder itself, which then appends nothing.
    bool append_relative(QString& out, QStringView below) const
    {
        if (!m_above_cwd) {
            out += m_top;
            if (!below.isEmpty()) {
                out += paths::SEPARATOR;
                out += below;
            }
            return true;
        }
        // The operand is the session's folder or a folder above it: the path
        // climbs as far as `below` parts from the way down to that folder.
        const QStringView down(m_down_to_cwd);
        qsizetype shared = 0;
        qsizetype rest = 0;
        while (rest < below.size() && rest < down.size()) {
            const qsizetype below_end = end_of_name(below, rest);
            if (below_end != end_of_name(down, rest)
                || below.sliced(rest, below_end - rest) != down.sliced(rest, below_end - rest))
                break;
            ++shared;
            rest = std::min(below_end + 1, below.size());
        }
        if (shared == m_climbs && rest == below.size())
            return false;
        for (qsizetype i = shared; i < m_climbs; ++i) {
            out += QLatin1String("..");
            if (i + 1 < m_climbs || rest < below.size())
                out += paths::SEPARATOR;
        }
        out += below.sliced(rest);
        return true;
    }

private:
    static qsizetype end_of_name(QStringView path, qsizetype from)
    {
        const qsizetype end = path.indexOf(paths::SEPARATOR, from);
        return end < 0 ? path.size() : end;
    }

    QString m_top;             // the operand's own path
    bool m_above_cwd = false;  // the operand is the session's folder or above it
    QString m_down_to_cwd;     // then: the names from the operand down to it
    qsizetype m_climbs = 0;    // and how many they are
};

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
        const QString target = command_support::operand_path(session, path_str);
        const std::optional<struct stat> status = fsops::status(target);
        if (!status) {
            session.print_line(QStringLiteral("du: cannot access '") + path_str + QStringLiteral("': ")
                               + fsops::missing_reason(target));
            continue;
        }

        if (S_ISREG(status->st_mode)) {
            session.print_line(format_size(qint64(status->st_size)) + QLatin1Char('\t') + path_str);
            continue;
        }

        const ShownPaths shown_paths(target, cwd);
        // One line: the size, a tab and the path of the entry `below` the
        // operand, which for the session's folder itself is the operand as
        // typed. Made in one text used again for every line.
        QString line;
        const auto print_entry = [&](const QString& size, QStringView below) {
            line.resize(0);
            line += size;
            line += QLatin1Char('\t');
            if (shown_paths.append_relative(line, below)) {
                session.print_line(fsops::shown(line));
                return;
            }
            line += path_str;
            session.print_line(line);
        };
        const auto failed = [&](const fsops::Error& error) {
            const QString relative = paths::relative(error.path(), cwd);
            session.print_line(QStringLiteral("du: cannot read directory '")
                               + (relative == QLatin1String(".") ? path_str : fsops::shown(relative))
                               + QStringLiteral("': ") + error.message());
        };
        std::optional<fsops::OpenFolder> top;
        try {
            top.emplace(fsops::OpenFolder::open(target));
        } catch (const fsops::Error& error) {
            if (!fsops::passed_over_in_silence(error)) {
                failed(error);
                continue;
            }
        }
        if (summarize) {
            const qint64 total = top ? walk_bottom_up(std::move(*top), [](const VisitedFolder&) {}, failed) : 0;
            session.print_line(format_size(total) + QLatin1Char('\t') + path_str);
            continue;
        }
        if (!top)
            continue;
        QString file_below;
        walk_bottom_up(std::move(*top), [&](const VisitedFolder& visited) {
            if (all_files) {
                for (const FileEntry& file : visited.folder.files) {
                    file_below.resize(0);
                    file_below += visited.below;
                    if (!file_below.isEmpty())
                        file_below += paths::SEPARATOR;
                    file_below += fsops::decode(file.name);
                    print_entry(format_size(file.size), file_below);
                }
            }
            print_entry(format_size(visited.total), visited.below);
        }, failed);
    }
}
