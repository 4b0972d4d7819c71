#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QObject;
class QSettings;

// The program's own files (settings, caches, the history, themes, fonts,
// plug-ins, the log) are read only when they are regular files, reached
// through any links the user made. A named pipe, a socket or a device in
// their place (or a link to one) would stall the program or never end: it is
// skipped with a warning and left as it is. The null device is the one
// exception where a file only keeps what the program writes for later (the
// settings, the history, the log, the folder-size cache): a link to it is the
// usual way to keep none, so it reads as empty and keeps nothing, silently.
// A theme, font or plug-in is something to read, which the null device is
// not: it keeps the rule.
namespace own_file {

enum class Kind { Missing, Regular, Folder, Other };

// What stands at `path`, links followed. Missing also when it cannot be
// looked at (a link that leads nowhere, a path through something that is no
// folder), since it cannot be opened either.
Kind kind(const QString& path);

// Logs at WARNING that the thing at `path` is skipped.
void warn_skipped(const QString& path);

// False, with the warning, when a named pipe, a socket or a device stands at
// `path`, itself or at the end of a link; true otherwise. A regular file is
// read; a folder or nothing at all gets the reader's own handling, since
// opening either fails at once.
bool may_read(const QString& path);

// True when the null device stands at `path`, itself or at the end of a
// link. Nothing is logged.
bool is_null_device(const QString& path);

// True when `path` may be written in place: nothing is there yet, or a
// regular file is (through any links). Nothing is logged.
bool may_write(const QString& path);

// Gives the program's own file `path` (a cache, a theme) the contents
// `bytes`, whole or not at all: they go into a new file beside it (beside
// what a link there leads to), which takes the name only once every write
// and its close succeeded, so a full disk leaves the old file as it was.
// An existing file keeps its permission bits; a new one gets 0666 less the
// umask. A named pipe, a socket or a device there (or where a link there
// leads), the null device included, is never replaced: "Not a regular
// file". Returns the system's reason when it cannot.
std::optional<QString> save(const QString& path, const QByteArray& bytes);

// The settings store of `application` by `organisation`, read from and
// written to its one file, "organisation/application.conf" in the user's
// configuration folder. When something other than a regular file stands
// there, it is left alone, the warning is logged (once for each such thing;
// never for the null device), and every store opened for it in this run
// shares one fresh file in a private temporary folder instead, so the run
// keeps its settings until it ends. So does a configuration folder whose
// name is not UTF-8, which the store cannot reach (with its own warning).
QSettings* open_settings(const QString& organisation, const QString& application, QObject* parent = nullptr);

} // namespace own_file
