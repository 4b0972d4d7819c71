#include "views/operations/item_naming.h"

#include "common/file_ops.h"
#include "common/paths.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace item_naming {

void require_full_path(const QString& folder)
{
    if (folder.isEmpty())
        throw fsops::Error(0, QStringLiteral("No folder is shown"));
    if (!paths::is_absolute(folder))
        throw fsops::Error(0, QStringLiteral("Not a full path"), folder);
}

QString inside(const QString& folder, const QString& name)
{
    require_full_path(folder);
    return paths::join(folder, name);
}

bool is_taken(const QString& path)
{
    return fsops::lexists(path);
}

QString copy_name(const QString& folder, const QString& name)
{
    auto [stem, extension] = paths::split_ext(name);
    static const QRegularExpression copy_ending(QStringLiteral(R"(^(.*) - Copy(?: \((\d+)\))?$)"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = copy_ending.match(stem);
    if (match.hasMatch())
        stem = match.captured(1);

    const QString first = stem + QStringLiteral(" - Copy") + extension;
    if (!is_taken(inside(folder, first)))
        return first;
    for (qint64 counter = 2;; ++counter) {
        const QString candidate = stem + QStringLiteral(" - Copy (") + QString::number(counter) + QLatin1Char(')') + extension;
        if (!is_taken(inside(folder, candidate)))
            return candidate;
    }
}

QString paste_destination(const QString& folder, const QString& name)
{
    const QString destination = inside(folder, name);
    if (!is_taken(destination))
        return destination;
    return inside(folder, copy_name(folder, name));
}

QString extract_folder(const QString& archive_path)
{
    const QString base = inside(paths::dirname(archive_path), paths::split_ext(paths::basename(archive_path)).first);
    if (!is_taken(base))
        return base;
    for (qint64 counter = 1;; ++counter) {
        const QString candidate = base + QStringLiteral(" (") + QString::number(counter) + QLatin1Char(')');
        if (!is_taken(candidate))
            return candidate;
    }
}

QStringList outermost(const QStringList& paths)
{
    QStringList sorted = paths;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return a.size() < b.size(); });
    // A path lies inside a kept one when that one is the text before one of
    // its separators, or the text up to and including one (a kept "/" or
    // "dir/"). Shorter paths come first, so every candidate is already
    // decided when a path is looked at; looking up its own prefixes keeps
    // the cost in step with the number of paths and their length.
    QSet<QString> kept_set;
    QStringList kept;
    for (const QString& path : sorted) {
        bool inside = false;
        for (qsizetype at = 0; at < path.size() && !inside; ++at) {
            if (path.at(at) != paths::SEPARATOR)
                continue;
            inside = (at > 0 && kept_set.contains(path.left(at))) || kept_set.contains(path.left(at + 1));
        }
        if (inside)
            continue;
        kept_set.insert(path);
        kept.append(path);
    }
    return kept;
}

} // namespace item_naming
