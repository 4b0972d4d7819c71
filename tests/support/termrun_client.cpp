/*
 * Starts termrun as a child process, waits for it and collects its output, errors and exit code.
 * The short run_termrun passes a default StartedWith to the full one, which puts a shell in front
 * only when signals or descriptors have to be prepared. Variables and limits need no shell: they
 * are set on the launch and in the child.
 */
#include "termrun_client.h"

#include "common/name_text.h"
#include "platform/program_start.h"
#include "test_env.h"

#include <QProcess>

#include <sys/resource.h>

namespace {

// Single quotes protect everything but a single quote, which closes the text, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
QString shell_quoted(const QString& word)
{
    return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// The shell text that takes `state` and then becomes the program given as
// its "$0", with the arguments after it.
QString wrapper_script(const StartedWith& state)
{
    // Signals 2 and 3 with descriptor 5 on /tmp/a give: trap '' 2 3; exec 5>>'/tmp/a'; exec "$0"
    // "$@". Ignored signals and these descriptors outlive the last exec, which keeps the process
    // id, so QProcess watches termrun itself.
    QString script;
    if (!state.ignored_signals.isEmpty()) {
        script += QStringLiteral("trap ''");
        for (const int signal : state.ignored_signals)
            script += QLatin1Char(' ') + QString::number(signal);
        script += QStringLiteral("; ");
    }
    for (auto it = state.open_files.constBegin(); it != state.open_files.constEnd(); ++it)
        script += QStringLiteral("exec ") + QString::number(it.key()) + QStringLiteral(">>") + shell_quoted(it.value())
            + QStringLiteral("; ");
    return script + QStringLiteral("exec \"$0\" \"$@\"");
}

} // namespace

TermrunResult run_termrun(const QStringList& arguments, int timeout_ms)
{
    return run_termrun(StartedWith{}, arguments, timeout_ms);
}

TermrunResult run_termrun(const StartedWith& state, const QStringList& arguments, int timeout_ms)
{
    TermrunResult result;
    QProcess process;
    // The lines reach termrun as the bytes of the names they hold.
    platform::ProgramStart launch;
    launch.program = program_dir() + QStringLiteral("/termrun");
    launch.arguments = arguments;
    if (!state.ignored_signals.isEmpty() || !state.open_files.isEmpty()) {
        // After -c and the script, sh takes the next word as $0 and the rest as $@, so the
        // arguments need no quoting.
        launch.arguments = QStringList{QStringLiteral("-c"), wrapper_script(state), launch.program} + arguments;
        launch.program = QStringLiteral("/bin/sh");
    }
    if (!state.environment.isEmpty())
        launch.environment = platform::ProgramStart::environment_with(state.environment);
    if (state.file_size_limit || state.memory_limit) {
        const std::optional<qint64> file_size = state.file_size_limit;
        const std::optional<qint64> memory = state.memory_limit;
        // Runs in the child between fork and exec, so the test's own limits stay as they are.
        process.setChildProcessModifier([file_size, memory] {
            const auto lower = [](int resource, qint64 bytes) {
                rlimit limit {};
                ::getrlimit(resource, &limit);
                // Only the soft limit changes; reading the limit first keeps the hard one.
                limit.rlim_cur = rlim_t(bytes);
                ::setrlimit(resource, &limit);
            };
            if (file_size)
                lower(RLIMIT_FSIZE, *file_size);
            if (memory)
                lower(RLIMIT_AS, *memory);
        });
    }
    // When the start fails, finished stays false and exit_code -1, with the reason in errors.
    if (const std::optional<QString> failure = launch.start(process)) {
        result.errors = *failure;
        return result;
    }
    // Gives the child end of input at once, so reading standard input cannot hold it until the
    // timeout.
    process.closeWriteChannel();
    result.finished = process.waitForFinished(timeout_ms);
    if (!result.finished)
        process.kill();
    result.output = fsops::decode(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    result.exit_code = process.exitCode();
    return result;
}

QString termrun_output(const QString& folder, const QStringList& lines)
{
    return run_termrun(QStringList{QStringLiteral("-C"), folder, QStringLiteral("-n")} + lines).output;
}
