/*
 * Treats paths purely as text, asking for nothing outside it but the process's current folder.
 * normalize and join are the base: absolute joins a path to the current folder and normalises the
 * result, and relative and is_same_or_inside compare paths only after that step. The other
 * functions cut or test the text as given, so "." parts and repeated separators still count there.
 */
#include "common/paths.h"

#include "common/file_ops.h"

#include <QStringList>

namespace paths {

bool is_absolute(const QString& path)
{
    return path.startsWith(SEPARATOR);
}

QString normalize(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral(".");

    const bool absolute_path = is_absolute(path);
    QStringList kept;
    // Skipping empty parts is what drops repeated and trailing separators: "/a//b/" yields just
    // "a" and "b".
    for (const QString& part : path.split(SEPARATOR, Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // A ".." cancels only a real name. In "a/../../b" the first removes "a", the second
            // finds nothing left and is kept, giving "../b"; after a leading "/" it would be
            // dropped.
            if (!kept.isEmpty() && kept.constLast() != QLatin1String(".."))
                kept.removeLast();
            else if (!absolute_path)
                kept.append(part);
            continue;
        }
        kept.append(part);
    }

    const QString joined = kept.join(SEPARATOR);
    if (absolute_path)
        return SEPARATOR + joined;
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

QString join(const QString& base, const QString& part)
{
    if (is_absolute(part) || base.isEmpty())
        return part;
    if (base.endsWith(SEPARATOR))
        return base + part;
    return base + SEPARATOR + part;
}

QString absolute(const QString& path)
{
    return normalize(join(fsops::current_dir(), path));
}

QString dirname(const QString& path)
{
    const qsizetype cut = path.lastIndexOf(SEPARATOR);
    if (cut < 0)
        return QString();
    // The separator stays in the head for now, so that "/a" leaves "/" rather than an empty text.
    QString head = path.left(cut + 1);
    // Strip the separators that ended the head, unless only separators remain.
    qsizetype end = head.size();
    while (end > 0 && head.at(end - 1) == SEPARATOR)
        --end;
    if (end == 0)
        return head;
    head.truncate(end);
    return head;
}

QString basename(const QString& path)
{
    return path.mid(path.lastIndexOf(SEPARATOR) + 1);
}

bool ends_in_dot_or_dot_dot(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == SEPARATOR)
        --end;
    if (end == 0)
        return false;
    // For "x/../", end is 4 and the search back from index 3 finds the separator at 1, so the last
    // component is "..".
    const qsizetype start = path.lastIndexOf(SEPARATOR, end - 1) + 1;
    const QStringView last = QStringView(path).mid(start, end - start);
    return last == u"." || last == u"..";
}

bool names_folder(const QString& path)
{
    return path.endsWith(SEPARATOR);
}

QString without_trailing_separators(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == SEPARATOR)
        --end;
    return path.left(end);
}

std::pair<QString, QString> split_ext(const QString& path)
{
    const qsizetype name_start = path.lastIndexOf(SEPARATOR) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Covers no dot at all (-1), a dot in a folder's name ("a.d/b") and a name's leading dot.
    if (dot <= name_start)
        return {path, QString()};
    // The extension needs a character other than "." before it in the name.
    for (qsizetype i = name_start; i < dot; ++i) {
        if (path.at(i) != QLatin1Char('.'))
            return {path.left(dot), path.mid(dot)};
    }
    return {path, QString()};
}

QString relative(const QString& path, const QString& start)
{
    const auto parts_of = [](const QString& p) {
        return (is_absolute(p) ? normalize(p) : absolute(p)).split(SEPARATOR, Qt::SkipEmptyParts);
    };
    const QStringList from = parts_of(start);
    const QStringList to = parts_of(path);
    qsizetype common = 0;
    while (common < from.size() && common < to.size() && from.at(common) == to.at(common))
        ++common;
    QStringList parts;
    // From "/a/b" to "/a/c/d" one part is shared, so one ".." climbs out of "b" and the result is
    // "../c/d".
    for (qsizetype i = common; i < from.size(); ++i)
        parts.append(QStringLiteral(".."));
    parts += to.mid(common);
    return parts.isEmpty() ? QStringLiteral(".") : parts.join(SEPARATOR);
}

bool is_same_or_inside(const QString& path, const QString& ancestor)
{
    const QString child = absolute(path);
    const QString parent = absolute(ancestor);
    if (child == parent)
        return true;
    // The closing separator keeps "/ab" from counting as inside "/a". The root already ends in
    // one, and a second would match no normalised path.
    const QString prefix = parent.endsWith(SEPARATOR) ? parent : parent + SEPARATOR;
    return child.startsWith(prefix);
}

} // namespace paths
