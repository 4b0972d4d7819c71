#pragma once

#include <QString>
#include <utility>

// Every rule about the text of a path lives here, so the rest of the program
// never splits or glues paths by hand. These are the native (POSIX) rules:
// "/" is the only separator and "\" is an ordinary character in a name.
namespace paths {

inline constexpr QChar SEPARATOR = QLatin1Char('/');

bool is_absolute(const QString& path);

// Collapses repeated separators, drops "." parts and lets ".." remove the part
// before it, as text, without looking at the disk. ".." never climbs above the
// root; leading ".." parts of a relative path stay. "" becomes ".".
QString normalize(const QString& path);

// Appends `part` to `base` with one separator between them. An absolute
// `part` stands alone; an empty `base` gives `part`.
QString join(const QString& base, const QString& part);

// The path made absolute against the process's current folder, normalised.
QString absolute(const QString& path);

// The path without its last component ("/a/b" -> "/a", "/a" -> "/",
// "b" -> ""). Separators that end the remaining text are removed unless it is
// the root alone.
QString dirname(const QString& path);

// The last component: everything after the last separator ("/a/b/" -> "").
QString basename(const QString& path);

// True when the last component of `path`, separators that end it aside, is
// "." or "..": "x/.", "../", "..". Such a path names a folder by where it
// stands ("x/." is x itself), whatever its text normalises to.
bool ends_in_dot_or_dot_dot(const QString& path);

// True when the text of `path` ends in a separator: it names a folder, and
// no file, whatever stands there ("f/" where f is a file names nothing).
bool names_folder(const QString& path);

// The path without the separators that end it, unless only the root is
// left: "/a/b/" -> "/a/b", "/" -> "/". For a path's last name, or a folder
// that is to be made.
QString without_trailing_separators(const QString& path);

// Splits a file name into stem and extension. The extension starts at the last
// "." of the last component, but only when a character other than "." comes
// before it: "a.tar.gz" -> ("a.tar", ".gz"), "file." -> ("file", "."),
// ".bashrc" -> (".bashrc", ""), "..name" -> ("..name", "").
std::pair<QString, QString> split_ext(const QString& path);

// The path that leads from the folder `start` to `path`, both made
// absolute and normalised first: "." for the folder itself, ".." parts where
// `path` lies outside `start`. Nothing on disk is read.
QString relative(const QString& path, const QString& start);

// True when `path` is `ancestor` itself or lies below it. Both are compared
// as normalised absolute text; nothing on disk is read.
bool is_same_or_inside(const QString& path, const QString& ancestor);

} // namespace paths
