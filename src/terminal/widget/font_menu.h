#pragma once

#include <QString>
#include <QStringList>

// The entries of the terminal's "Font Family" menu and which one is checked.
// Family texts are in style-sheet form: a name with a blank in quotes.
namespace font_menu {

// The monospaced families offered when installed, in this order.
QStringList candidate_families();

// A family name as a style sheet takes it: in single quotes when it holds a
// blank ("Courier New" -> "'Courier New'").
QString quoted(const QString& family);

// Without any single or double quotes and outer blanks.
QString cleaned(const QString& family);

// The menu's values, in menu order: the installed candidates, "Monospace"
// (always), and the custom fonts not offered yet, all quoted, sorted
// case-insensitively with the quotes ignored.
QStringList entries(const QStringList& installed_families, const QStringList& custom_fonts);

// The cleaned family that the menu checks for `font_family`. For a list of
// families, its first member that the menu offers, else "Monospace"; for a
// single family, that family (offered or not).
QString current_family(const QString& font_family, const QStringList& menu_entries);

// The text shown for an entry: the entry without its single quotes.
QString label(const QString& entry);

} // namespace font_menu
