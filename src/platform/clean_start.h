#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QProcess;

// A program started from here begins as it would from a fresh shell: every
// signal at its default action and no descriptor above 2, whatever state
// this program was started in. A script's "&" leaves SIGINT and SIGQUIT
// ignored, nohup leaves SIGHUP ignored, and a launcher may leave descriptors
// open; an ignored signal and an open descriptor both outlive execve, so
// every program started from here would inherit them. The child sets them
// right between fork and execve, since other code may still open
// descriptors later in this program's life.
namespace platform::clean_start {

// This program's own start, called first thing in main, before anything
// opens a file:
// - a standard channel (0, 1, 2) left closed by whoever started the program
//   is opened on the null device: else the first file opened takes its
//   number, and what is written to that channel (the console log, a program
//   started with this program's channels) lands in that file;
// - SIGXFSZ and SIGPIPE are ignored, so a write past a file-size limit
//   fails with EFBIG, and a write into a pipe nobody reads (the console log
//   of `dirscope | true`) with EPIPE, and the writer reports it, rather than
//   the signal ending the whole program (every program started from here
//   gets them back at their defaults);
// - descriptors left open by whoever started the program are marked
//   close-on-exec, so not even the programs Qt starts on its own get them.
void prepare_this_program() noexcept;

// Run in the child between fork and execve, so only async-signal-safe
// system calls: every signal back to its default action, and every
// descriptor above 2 closed when the program runs.
void prepare_child() noexcept;

// Sets `process` to start its program clean, after `first` (which also runs
// in the child, so it too may only make async-signal-safe system calls).
void set_up(QProcess& process, std::function<void()> first = {});

// Starts `program` (its path, as the text form of its bytes; no search along
// PATH) with `arguments`, clean, in a session of its own, with
// this program's standard channels; this program does not wait for it and
// never hears of its end. Why it could not be started, or nothing.
std::optional<QString> start_detached(const QString& program, const QStringList& arguments);

// The steps of prepare_child, each async-signal-safe.
void reset_signals() noexcept;
// Marks every descriptor from `first` on close-on-exec rather than closing
// it: a pipe that reports to the parent whether the program could be run
// must stay open until the program runs.
void close_on_exec_from(int first) noexcept;
// What close_on_exec_from falls back to on a kernel without close_range's
// close-on-exec flag: each descriptor /proc lists, else every number below
// the descriptor limit.
bool close_on_exec_listed(int first) noexcept;
void close_on_exec_counted(int first) noexcept;

} // namespace platform::clean_start
