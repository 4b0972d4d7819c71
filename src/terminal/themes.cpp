/*
 * Fills the table of built-in colour themes on first use and hands out a reference to that one
 * table, with two text helpers beside it for styling: the default font list and the check of a
 * colour text. Colours and names start as plain Latin-1 literals and pass through one helper, so
 * the built-in themes share one shape.
 */
#include "terminal/themes.h"

#include <QColor>

namespace terminal {
namespace {

// `ansi` is kept in the order given because a colour's position is its code: in the first theme
// index 1 is "#cd3131", normal red, and index 9 is "#f14c4c", its bright form.
ThemeRecord record(const char* bg, const char* fg, std::initializer_list<const char*> ansi)
{
    ThemeRecord theme;
    theme.bg = QString::fromLatin1(bg);
    theme.fg = QString::fromLatin1(fg);
    for (const char* colour : ansi)
        theme.ansi.append(QString::fromLatin1(colour));
    return theme;
}

ThemeTable build_themes()
{
    ThemeTable themes;
    themes.insert(QStringLiteral("Quillbarrow Dark"),
                  record("#121212", "#cccccc",
                         {"#000000", "#cd3131", "#0dbc79", "#e5e510", "#2472c8", "#bc3fbc", "#11a8cd", "#e5e5e5",
                          "#666666", "#f14c4c", "#23d18b", "#f5f543", "#3b8eea", "#d670d6", "#29b8db", "#ffffff"}));
    themes.insert(QStringLiteral("XTerm"),
                  record("#000000", "#ffffff",
                         {"#000000", "#cd0000", "#00cd00", "#cdcd00", "#0000ee", "#cd00cd", "#00cdcd", "#e5e5e5",
                          "#7f7f7f", "#ff0000", "#00ff00", "#ffff00", "#5c5cff", "#ff00ff", "#00ffff", "#ffffff"}));
    // Indexes 8 and 12 repeat this theme's background and text colour, so the bright half cannot
    // be derived by lightening the normal half.
    themes.insert(QStringLiteral("Solarized Dark"),
                  record("#002b36", "#839496",
                         {"#073642", "#dc322f", "#859900", "#b58900", "#268bd2", "#d33682", "#2aa198", "#eee8d5",
                          "#002b36", "#cb4b16", "#586e75", "#657b83", "#839496", "#6c71c4", "#93a1a1", "#fdf6e3"}));
    themes.insert(QStringLiteral("Ubuntu"),
                  record("#300a24", "#ffffff",
                         {"#2e3436", "#cc0000", "#4e9a06", "#c4a000", "#3465a4", "#75507b", "#06989a", "#d3d7cf",
                          "#555753", "#ef2929", "#8ae234", "#fce94f", "#729fcf", "#ad7fa8", "#34e2e2", "#eeeeec"}));
    themes.insert(QStringLiteral("PowerShell"),
                  record("#012456", "#cccccc",
                         {"#000000", "#800000", "#008000", "#808000", "#000080", "#800080", "#008080", "#c0c0c0",
                          "#808080", "#ff0000", "#00ff00", "#ffff00", "#0000ff", "#ff00ff", "#00ffff", "#ffffff"}));
    return themes;
}

} // namespace

// The table is built in the first call, once even if threads race for it, and does not depend on
// the start-up order of other static objects.
const ThemeTable& THEMES()
{
    static const ThemeTable themes = build_themes();
    return themes;
}

QString default_font_family()
{
    const char* const families[] = {"Consolas",        "Courier New",      "Menlo",
                                    "DejaVu Sans Mono", "Segoe UI Emoji",   "Apple Color Emoji",
                                    "Noto Color Emoji", "Monospace"};
    QStringList quoted;
    for (const char* family : families) {
        const QString name = QString::fromLatin1(family);
        // Courier New gets double quotes because of its blank, while Menlo stays bare.
        quoted.append(name.contains(QLatin1Char(' ')) ? QLatin1Char('"') + name + QLatin1Char('"') : name);
    }
    return quoted.join(QStringLiteral(", "));
}

bool is_valid_colour(const QString& colour)
{
    // Only "#" forms and plain names: anything else could carry style-sheet
    // or markup syntax into the screen's style.
    for (const QChar c : colour) {
        // isLetterOrNumber accepts letters of other scripts too; the bound of 128 keeps only the
        // ASCII ones.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('#'))
            return false;
    }
    // An empty text passes the loop untested and is refused here, as is "#12345", whose characters
    // are fine but whose five digits form no colour.
    return !colour.isEmpty() && QColor::isValidColorName(colour);
}

} // namespace terminal
