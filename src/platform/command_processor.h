#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QProcess;

namespace platform {

// The system's command processor, which runs the terminal's outside
// programs from one line of command text, and what it takes to end such a
// program together with everything it started.
class CommandProcessor {
public:
    virtual ~CommandProcessor() = default;

    // The program that runs a command text, and its arguments for `text`.
    virtual QString program() const = 0;
    virtual QStringList arguments(const QString& command_text) const = 0;

    // `word` written so that the command processor hands it on unchanged as
    // one word; words that need no quoting come back as they are.
    virtual QString quote_word(const QString& word) const = 0;

    // Called before `process` starts: the program gets a process group of
    // its own, so that it can be ended with all it started, and starts clean
    // (see clean_start.h).
    virtual void prepare(QProcess& process) const = 0;

    // Ends the program started by `process` and everything in its group at
    // once. Does nothing for a process that does not run.
    virtual void end_process_tree(QProcess& process) const = 0;

    static CommandProcessor& native();
};

// Finds the executable file a command word names.
class ProgramLookup {
public:
    virtual ~ProgramLookup() = default;

    // The path of the executable that `word` runs when searched along
    // `search_path` (the value of PATH), or nothing when none is found or the
    // word is not searched at all (it names a folder part of its own). The
    // word, the folders and the path found are in the text form of names
    // (common/name_text.h): each folder is searched by its own bytes, and
    // the path found names that very file to whoever starts it by its
    // bytes (platform::ProgramStart).
    virtual std::optional<QString> find_program(const QString& word, const QString& search_path) const = 0;

    static ProgramLookup& native();
};

} // namespace platform
