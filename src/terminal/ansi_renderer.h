#pragma once

#include <QString>
#include <QStringList>

// Turns terminal text with SGR colour sequences into rich-text fragments for
// the session's screen. Pure functions: the session hands in its theme.
namespace ansi {

// The colours of 256-colour indexes 0 to 15, whatever the theme.
const QStringList& standard_colours();

// Tabs widened to stops of `tab_width` columns, counted from the start of
// `text`; SGR sequences take no column. A piece of text that begins with
// ESC "[" keeps its tabs.
QString expand_tabs(const QString& text, int tab_width = 8);

// "#rrggbb" for a 256-colour index; white outside 0 to 255.
QString xterm_colour(long long n);

// `text` (one piece without line breaks from the writer) as an HTML
// fragment: tabs expanded, special characters escaped, SGR sequences turned
// into span tags coloured from `palette`, `fg` and `bg`, all in a body whose
// white-space mode keeps every blank.
QString to_html(const QString& text, const QStringList& palette, const QString& fg, const QString& bg);

// The length of `text` without its SGR sequences.
qsizetype visible_length(const QString& text);

} // namespace ansi
