#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Runs the termrun tool (see tests/tools/termrun.cpp) with `arguments` in this
// test's environment (its private HOME) and returns what it printed.
struct TermrunResult {
    QString output;
    QString errors;
    int exit_code = -1;
    bool finished = false;
};

TermrunResult run_termrun(const QStringList& arguments, int timeout_ms = 60000);

// The state termrun starts in, as whoever starts the program may leave it:
// signals ignored (a script's "&" ignores SIGINT and SIGQUIT, nohup SIGHUP),
// descriptors left open (each appending to its file), and variables laid
// over the test's own environment (HOME, XDG_DATA_HOME, ...). A small shell
// stands between the test and termrun to take the state, so the test
// process never does.
struct StartedWith {
    QList<int> ignored_signals;
    QMap<int, QString> open_files;
    QMap<QString, QString> environment;
    // The size any file termrun writes may grow to (RLIMIT_FSIZE), set in
    // the child just before termrun runs: the signal that limit sends is
    // not ignored on the way, so termrun meets it as the system sends it.
    std::optional<qint64> file_size_limit;
    // The address space termrun may take, in bytes (RLIMIT_AS), set the
    // same way: memory runs out there, whatever the machine has.
    std::optional<qint64> memory_limit;
};

TermrunResult run_termrun(const StartedWith& state, const QStringList& arguments, int timeout_ms = 60000);

// The screen termrun prints for `lines` run with echo off in `folder`.
QString termrun_output(const QString& folder, const QStringList& lines);
