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

} // namespace command_support
