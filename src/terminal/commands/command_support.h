#pragma once

#include <QString>
#include <QStringList>

class CommandSession;

// Conventions shared by the command modules that carry COMMAND_NAME,
// DESCRIPTION and VERSION.
namespace command_support {

// DESCRIPTION followed by " (v", VERSION and ")": what help lists.
QString versioned_description(const QString& description, const QString& version);

// NAME, " (Quillbarrow Terminal) " and VERSION.
QString version_line(const QString& name, const QString& version);

// The help answer: "Usage: " NAME USAGE, DESCRIPTION, an empty line,
// "Options:" and one line per option, joined by line feeds.
QString help_text(const QString& name, const QString& usage, const QString& description, const QStringList& options);

// "--version" and then "--help", exact words anywhere among `args`:
// prints the version line or `help_text` with one print_output call and
// returns true; returns false when neither word is there.
bool answer_version_or_help(CommandSession& session, const QStringList& args, const QString& name,
                            const QString& version, const QString& help_text);

// The path of a file operand: resolve_path's for every word but the empty
// one. An empty word names no file, as with the system's tools, and not the
// current folder: it gives the empty path (empty, not null), which every
// file operation answers with "No such file or directory" and every error
// names as '', so each command's own message for a missing file follows.
QString operand_path(const CommandSession& session, const QString& word);

} // namespace command_support
