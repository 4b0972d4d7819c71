#include "terminal/commands/find.h"

#include "common/file_ops.h"
#include "common/open_folder.h"
#include "common/paths.h"
#include "common/text_order.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/output_lines.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

const QString COMMAND_NAME = QStringLiteral("find");
const QString VERSION = QStringLiteral("0.1.0");
const QString DESCRIPTION = QStringLiteral("Search for files in a directory hierarchy");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [path...] [expression]"), DESCRIPTION, {
        QStringLiteral("  -name pattern  Base of file name matches shell pattern."),
        QStringLiteral("  -type c        File is of type c: f (regular file), d (directory)."),
        QStringLiteral("  --version      output version information and exit"),
        QStringLiteral("  --help         display this help and exit"),
    });
}

// One bracket set starting at `pattern[open]` == '['. Sets `end` to the
// index after its ']' and returns whether `c` is in it; returns nullopt when
// the set is not closed.
std::optional<bool> match_set(const QString& pattern, qsizetype open, QChar c, qsizetype* end)
{
    qsizetype j = open + 1;
    bool negate = false;
    if (j < pattern.size() && pattern.at(j) == QLatin1Char('!')) {
        negate = true;
        ++j;
    }
    const qsizetype first = j;
    if (j < pattern.size() && pattern.at(j) == QLatin1Char(']'))
        ++j;
    while (j < pattern.size() && pattern.at(j) != QLatin1Char(']'))
        ++j;
    if (j >= pattern.size())
        return std::nullopt;
    *end = j + 1;
    bool found = false;
    for (qsizetype k = first; k < j; ++k) {
        const QChar low = pattern.at(k);
        if (k + 2 < j && pattern.at(k + 1) == QLatin1Char('-')) {
            const QChar high = pattern.at(k + 2);
            if (low <= c && c <= high)
                found = true;
            k += 2;
        } else if (low == c) {
            found = true;
        }
    }
    return found != negate;
}

// Whether the one-character token at `pattern[p]` (not "*") matches `c`;
// `next` is set to the index after the token.
bool token_matches(const QString& pattern, qsizetype p, QChar c, qsizetype* next)
{
    const QChar token = pattern.at(p);
    if (token == QLatin1Char('?')) {
        *next = p + 1;
        return true;
    }
    if (token == QLatin1Char('[')) {
        if (const std::optional<bool> in_set = match_set(pattern, p, c, next))
            return *in_set;
    }
    *next = p + 1;
    return token == c;
}

// Matches the whole name. A mismatch after a "*" lets that star take one
// more character and tries again from there; only the latest star needs
// trying, so the time stays bounded by name length times pattern length
// whatever the number of stars.
bool match_whole(const QString& pattern, const QString& name)
{
    qsizetype p = 0;
    qsizetype n = 0;
    qsizetype star_p = -1;
    qsizetype star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
                ++p;
            star_p = p;
            star_n = n;
            continue;
        }
        qsizetype next = 0;
        if (p < pattern.size() && token_matches(pattern, p, name.at(n), &next)) {
            p = next;
            ++n;
            continue;
        }
        if (star_p < 0)
            return false;
        p = star_p;
        n = ++star_n;
    }
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// An entry a walk met: its name, and whether it is a folder or a link to one.
struct Found {
    QString name;
    bool is_dir = false;
};

QList<Found> found_in(const QList<fsops::FolderEntry>& entries, bool is_dir)
{
    QList<Found> found;
    found.reserve(entries.size());
    for (const fsops::FolderEntry& entry : entries)
        found.append(Found{fsops::decode(entry.name), is_dir});
    return found;
}

} // namespace

namespace find_detail {

bool wildcard_match(const QString& pattern, const QString& name)
{
    return match_whole(pattern.toLower(), name.toLower());
}

} // namespace find_detail

FindCommand::FindCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void FindCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    file_commands::OutputLines out(session);
    QStringList start_paths;
    QString name_pattern;
    QString type_filter;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args.at(i);
        if (word == QLatin1String("-name") || word == QLatin1String("-type")) {
            if (i + 1 >= args.size()) {
                out.add(QStringLiteral("find: missing argument to `") + word + QStringLiteral("'"));
                return;
            }
            (word == QLatin1String("-name") ? name_pattern : type_filter) = args.at(++i);
        } else if (word.startsWith(QLatin1Char('-'))) {
            out.add(QStringLiteral("find: unknown predicate `") + word + QStringLiteral("'"));
            return;
        } else {
            start_paths.append(word);
        }
    }
    if (start_paths.isEmpty())
        start_paths.append(QStringLiteral("."));

    for (const QString& path_arg : start_paths) {
        const QString named = session.resolve_path(path_arg);
        if (!fsops::exists(named)) {
            out.add(QStringLiteral("find: `") + path_arg + QStringLiteral("': ") + fsops::missing_reason(named));
            continue;
        }
        // A folder it is: "Docs/" is walked as Docs, named "Docs".
        const QString root_path = paths::without_trailing_separators(named);
        const qsizetype relative_start = root_path.endsWith(paths::SEPARATOR) ? root_path.size() : root_path.size() + 1;
        const bool glue = path_arg.isEmpty() || path_arg.endsWith(paths::SEPARATOR);
        // The typed start path with what joins a path below it.
        const QString start = glue ? path_arg : path_arg + paths::SEPARATOR;
        // An entry as its line shows it.
        const auto shown = [&](const QString& full_path) {
            if (full_path == root_path)
                return path_arg;
            return fsops::shown(start + full_path.mid(relative_start));
        };
        const auto failed = [&](const fsops::Error& error) {
            out.add(QStringLiteral("find: `") + shown(error.path()) + QStringLiteral("': ") + error.message());
        };
        std::optional<fsops::OpenFolder> top;
        try {
            top.emplace(fsops::OpenFolder::open(root_path));
        } catch (const fsops::Error& error) {
            if (!fsops::passed_over_in_silence(error))
                failed(error);
            continue;
        }
        bool at_top = true;
        // The lines of a folder's entries begin with the folder's own line and
        // a separator: shown once per folder, each entry adding only its name.
        QString folder_start;
        fsops::walk_top_down(std::move(*top), [&](const fsops::OpenFolder& folder, const QList<fsops::FolderEntry>& dirs,
                                                  const QList<fsops::FolderEntry>& files) {
            QList<Found> entries = found_in(dirs, true) + found_in(files, false);
            const bool top_folder = std::exchange(at_top, false);
            if (top_folder) {
                entries.append(Found{QString(), true});
                folder_start = fsops::shown(start);
            } else {
                QString folder_line = start;
                folder_line += QStringView(folder.path()).sliced(relative_start);
                folder_start = fsops::shown(folder_line);
                folder_start += paths::SEPARATOR;
            }
            std::sort(entries.begin(), entries.end(),
                      [](const Found& a, const Found& b) { return text_order::code_point_less(a.name, b.name); });
            for (const Found& found : entries) {
                const QString display_name = found.name.isEmpty() ? paths::basename(folder.path()) : found.name;
                if (type_filter == QLatin1String("f") && found.is_dir)
                    continue;
                if (type_filter == QLatin1String("d") && !found.is_dir)
                    continue;
                if (!name_pattern.isEmpty() && !find_detail::wildcard_match(name_pattern, display_name))
                    continue;
                out.add(found.name.isEmpty() ? path_arg : folder_start + fsops::shown(found.name));
            }
        }, failed);
    }
}
