#pragma once

#include "terminal/ordered_map.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// A colour theme: background, text colour and the 16-colour palette of the
// SGR colour codes (8 normal, then 8 bright).
struct ThemeRecord {
    QString bg;
    QString fg;
    QStringList ansi;
    // Given by theme files; the built-in themes have none.
    std::optional<QString> name;
    // The whole object a theme file held, further keys included.
    QJsonObject document;
};

using ThemeTable = OrderedMap<ThemeRecord>;

// What one session shows: colours, palette and font. The palette can be
// absent; the screen then falls back to the default theme's palette.
struct SessionTheme {
    QString bg;
    QString fg;
    QString font_family;
    int font_size = 12;
    std::optional<QStringList> ansi;
};

namespace terminal {

// The name of the default theme, whose palette is also the renderer's
// standard table for 256-colour indexes 0 to 15.
inline constexpr char DEFAULT_THEME_NAME[] = "Quillbarrow Dark";

// The built-in themes, in the order they are offered.
const ThemeTable& THEMES();

// The default font family list of a session, as style-sheet text.
QString default_font_family();

// True for a colour text that style sheets and rich text both accept.
bool is_valid_colour(const QString& colour);

} // namespace terminal
