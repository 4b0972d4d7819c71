/*
 * Converts history entries to single file lines and back. line_of escapes only the entries that
 * could not be read back from a bare line, and puts ESCAPED_MARK in front; entries_of splits the
 * text at line ends and undoes the escapes only where that mark stands.
 */
#include "terminal/session/history_lines.h"

namespace history_lines {

namespace {

constexpr QChar ESCAPE = QLatin1Char('\\');

bool needs_escaping(const QString& entry)
{
    // A backslash alone is no reason to escape: C:\new is written bare and, having no mark, is
    // never unescaped.
    return entry.startsWith(ESCAPED_MARK) || entry.contains(QLatin1Char('\n')) || entry.contains(QLatin1Char('\r'));
}

// The entry an escaped line holds, ESCAPED_MARK already taken off. An
// escape that stands for nothing is kept as written.
QString unescaped(QStringView text)
{
    QString entry;
    entry.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != ESCAPE || i + 1 == text.size()) {
            entry += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        if (next == QLatin1Char('n'))
            entry += QLatin1Char('\n');
        else if (next == QLatin1Char('r'))
            entry += QLatin1Char('\r');
        else if (next == ESCAPE)
            entry += ESCAPE;
        else {
            // Only the backslash is taken here; the next pass reads the character after it, so \t
            // comes back as the same two characters.
            entry += c;
            continue;
        }
        ++i;
    }
    return entry;
}

} // namespace

QString line_of(const QString& entry)
{
    if (!needs_escaping(entry))
        return entry;
    QString line(ESCAPED_MARK);
    line.reserve(entry.size() + 8);
    for (const QChar c : entry) {
        if (c == ESCAPE)
            line += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            line += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            line += QStringLiteral("\\r");
        else
            line += c;
    }
    return line;
}

QStringList entries_of(const QString& text)
{
    QStringList entries;
    qsizetype start = 0;
    const qsizetype size = text.size();
    // Reads the line from the current start, so start may move on only after the call.
    auto take = [&](qsizetype end) {
        const QStringView line = QStringView(text).mid(start, end - start);
        if (line.startsWith(ESCAPED_MARK))
            entries.append(unescaped(line.mid(1)));
        else if (!line.trimmed().isEmpty())
            entries.append(line.toString());
    };
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            take(i);
            start = i + 1;
        } else if (c == QLatin1Char('\r')) {
            take(i);
            // CR LF counts as one line end: in a, CR, LF, b the first line ends at 1 and the next
            // starts at 3.
            if (i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    // A last line without a line end still counts as an entry.
    if (start < size)
        take(size);
    return entries;
}

} // namespace history_lines
