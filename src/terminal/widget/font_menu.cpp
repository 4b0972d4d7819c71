/*
 * Assembles the font menu's values and works out which of them matches a session's font text.
 * Values carry style-sheet quotes, but sorting and matching happen with the quotes stripped, so a
 * font list written with double quotes still finds a single-quoted entry. The list that `entries`
 * returns is what `current_family` expects as its second argument.
 */
#include "terminal/widget/font_menu.h"

#include "common/text_order.h"

#include <QSet>

#include <algorithm>

namespace font_menu {
namespace {

// With the quotes left in, 'Courier New' would sort ahead of all the letters instead of under c.
QString sort_key(const QString& entry)
{
    QString key = entry;
    key.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    return key.toLower();
}

} // namespace

QStringList candidate_families()
{
    return {QStringLiteral("Consolas"),      QStringLiteral("Courier New"),    QStringLiteral("Menlo"),
            QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Fira Code"),   QStringLiteral("JetBrains Mono"),
            QStringLiteral("Cascadia Mono"), QStringLiteral("Source Code Pro"), QStringLiteral("Hack"),
            QStringLiteral("Inconsolata")};
}

QString quoted(const QString& family)
{
    // Expects a bare name; one already quoted and holding a blank would gain a second pair.
    return family.contains(QLatin1Char(' ')) ? QLatin1Char('\'') + family + QLatin1Char('\'') : family;
}

QString cleaned(const QString& family)
{
    QString text = family;
    text.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    // Blanks only, as a style sheet separates with them.
    qsizetype begin = 0;
    // `end` is exclusive: "  Menlo " gives begin 2 and end 7, and a text of blanks alone ends up
    // empty.
    qsizetype end = text.size();
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    return text.mid(begin, end - begin);
}

QStringList entries(const QStringList& installed_families, const QStringList& custom_fonts)
{
    const QSet<QString> installed(installed_families.cbegin(), installed_families.cend());
    QStringList list;
    for (const QString& family : candidate_families()) {
        if (installed.contains(family))
            list.append(quoted(family));
    }
    list.append(QStringLiteral("Monospace"));
    for (const QString& family : custom_fonts) {
        const QString entry = quoted(family);
        // Comparing quoted forms drops repeats of candidates, of "Monospace" and of earlier custom
        // fonts; names differing in case both stay.
        if (!list.contains(entry))
            list.append(entry);
    }
    // Entries with equal keys, such as "Hack" and "hack", keep their order of insertion.
    std::stable_sort(list.begin(), list.end(),
                     [](const QString& a, const QString& b) { return text_order::code_point_less(sort_key(a), sort_key(b)); });
    return list;
}

QString current_family(const QString& font_family, const QStringList& menu_entries)
{
    if (!font_family.contains(QLatin1Char(',')))
        return cleaned(font_family);
    QSet<QString> offered;
    for (const QString& entry : menu_entries)
        offered.insert(cleaned(entry));
    // The font list's order decides, not the menu's.
    for (const QString& part : font_family.split(QLatin1Char(','))) {
        if (offered.contains(cleaned(part)))
            return cleaned(part);
    }
    return QStringLiteral("Monospace");
}

QString label(const QString& entry)
{
    return QString(entry).remove(QLatin1Char('\''));
}

} // namespace font_menu
