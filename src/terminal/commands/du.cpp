#include "terminal/commands/du.h"

#include "common/file_ops.h"
#include "common/paths.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/system_support.h"
#include "terminal/commands/text_support.h"

#include <QHash>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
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

// One folder as the walk hands it over: its path (as text and in the file
// system's encoding), the paths of the sub-folders the walk entered, and
// its files with their lengths. Symbolic links are left out altogether: a
// link to a file counts nothing and a link to a folder is not entered.
struct Folder {
    QByteArray path;
    QString text;
    std::vector<QByteArray> entered;
    std::vector<FileEntry> files;
};

// Lists one folder; false when it cannot be listed (to its end).
bool list_folder(const QByteArray& path, const QString& text, bool follow_link, Folder& folder)
{
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!follow_link)
        flags |= O_NOFOLLOW;
    const int fd = ::open(path.constData(), flags);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    folder.path = path;
    folder.text = text;
    const QByteArray prefix = path.endsWith('/') ? path : path + '/';
    bool complete = true;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            complete = errno == 0;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        unsigned char type = entry->d_type;
        struct stat info {};
        bool have_info = false;
        if (type == DT_UNKNOWN || (type != DT_DIR && type != DT_LNK)) {
            // One status read per file: the kind where the listing did not
            // tell it, and the length.
            if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            have_info = true;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_LNK)
            continue;
        if (type == DT_DIR) {
            folder.entered.push_back(prefix + name);
            continue;
        }
        if (have_info)
            folder.files.push_back({QByteArray(name), qint64(info.st_size)});
    }
    ::closedir(dir);
    return complete;
}

// Walks the tree below `top` bottom-up: every folder after all folders
// below it, sibling folders in listing order, each subtree complete before
// the next, `top` last. Folders that cannot be listed are skipped.
void walk_bottom_up(const QString& top, const std::function<void(const Folder&)>& visit)
{
    struct Pending {
        QByteArray path;
        QString text;
        bool top = false;
    };
    std::vector<std::variant<Pending, Folder>> stack;
    stack.emplace_back(Pending{fsops::encode(top), top, true});
    while (!stack.empty()) {
        auto item = std::move(stack.back());
        stack.pop_back();
        if (Folder* done = std::get_if<Folder>(&item)) {
            visit(*done);
            continue;
        }
        const Pending& pending = std::get<Pending>(item);
        Folder folder;
        if (!list_folder(pending.path, pending.text, pending.top, folder))
            continue;
        std::vector<Pending> children;
        children.reserve(folder.entered.size());
        for (const QByteArray& child : folder.entered) {
            const QString name = fsops::decode(child.mid(child.lastIndexOf('/') + 1));
            children.push_back({child, paths::join(folder.text, name), false});
        }
        stack.emplace_back(std::move(folder));
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.emplace_back(std::move(*it));
    }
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

        if (summarize) {
            qint64 total = 0;
            walk_bottom_up(target, [&](const Folder& folder) {
                for (const FileEntry& file : folder.files)
                    total += file.size;
            });
            session.print_line(format_size(total) + QLatin1Char('\t') + path_str);
            continue;
        }

        // Each folder's total once: its sub-folders were handled before it.
        QHash<QByteArray, qint64> dir_sizes;
        walk_bottom_up(target, [&](const Folder& folder) {
            qint64 total = 0;
            for (const FileEntry& file : folder.files) {
                total += file.size;
                if (all_files) {
                    const QString file_path = paths::join(folder.text, fsops::decode(file.name));
                    session.print_line(format_size(file.size) + QLatin1Char('\t') + paths::relative(file_path, cwd));
                }
            }
            for (const QByteArray& child : folder.entered)
                total += dir_sizes.take(child);
            dir_sizes.insert(folder.path, total);
            const QString shown = paths::relative(folder.text, cwd);
            session.print_line(format_size(total) + QLatin1Char('\t')
                               + (shown == QLatin1String(".") ? path_str : shown));
        });
    }
}
