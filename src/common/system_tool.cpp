/*
 * Runs a tool to its end and hands back its decoded output. run settles which program to start,
 * launches it, and waits in a local event loop that the process's end or the time limit quits.
 * Whatever is still running after the loop is ended and reported as a Failure; otherwise both
 * output streams pass through decoded, which can also throw.
 */
#include "common/system_tool.h"

#include "platform/command_processor.h"
#include "platform/environment_text.h"
#include "platform/program_start.h"
#include "platform/service.h"

#include <QEventLoop>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

namespace system_tool {
namespace {

QString decoded(const QByteArray& bytes, const QString& tool)
{
    // Stateless makes a character cut off at the end of the output count as an error instead of
    // being held back for more input.
    QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw Failure(QStringLiteral("the output of ") + tool
                      + QStringLiteral(" is not text in the system's encoding"));
    // The pairs must go first, or each "\r\n" would become two line ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

Result run(const QStringList& argv, std::optional<int> timeout_ms)
{
    if (argv.isEmpty() || argv.first().isEmpty())
        throw Failure(QStringLiteral("no program given"));
    const QString& tool = argv.first();
    QString program = tool;
    if (!tool.contains(QLatin1Char('/'))) {
        const std::optional<QString> found =
            platform::service<platform::ProgramLookup>().find_program(tool, platform::environment_text("PATH"));
        if (!found)
            throw Failure(QStringLiteral("No such file or directory: '") + tool + QLatin1Char('\''));
        program = *found;
    }

    const platform::CommandProcessor& processor = platform::service<platform::CommandProcessor>();
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    processor.prepare(process);
    // Started by the path found, as its bytes.
    platform::ProgramStart launch;
    launch.program = program;
    launch.arguments = argv.mid(1);
    if (const std::optional<QString> failure = launch.start(process, QIODevice::ReadOnly))
        throw Failure(*failure);

    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    bool timed_out = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        loop.quit();
    });
    if (timeout_ms)
        limit.start(*timeout_ms);
    // A process that has already ended sends no further finished signal, so entering the loop then
    // could wait forever when there is no time limit.
    if (process.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    limit.stop();

    if (process.state() != QProcess::NotRunning) {
        // Timed out, or the application is quitting and ended every loop.
        processor.end_process_tree(process);
        process.waitForFinished(1000);
        // The limit is set whenever timed_out is, since only its timer sets the flag. Dividing by
        // 1000.0 keeps fractions: 1500 reads as 1.5 seconds.
        if (timed_out)
            throw Failure(tool + QStringLiteral(" did not end within ") + QString::number(*timeout_ms / 1000.0)
                          + QStringLiteral(" seconds"));
        throw Failure(tool + QStringLiteral(" was interrupted"));
    }

    Result result;
    result.out = decoded(process.readAllStandardOutput(), tool);
    result.err = decoded(process.readAllStandardError(), tool);
    // A tool that crashed has no meaningful exit code and gets -1. A non-zero code is returned,
    // not thrown, so callers must check it.
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

} // namespace system_tool
