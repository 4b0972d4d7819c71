#include "termrun_client.h"

#include "common/name_text.h"
#include "common/program_start.h"
#include "test_env.h"

#include <QProcess>

TermrunResult run_termrun(const QStringList& arguments, int timeout_ms)
{
    TermrunResult result;
    QProcess process;
    // The lines reach termrun as the bytes of the names they hold.
    ProgramStart launch;
    launch.program = program_dir() + QStringLiteral("/termrun");
    launch.arguments = arguments;
    if (const std::optional<QString> failure = launch.start(process)) {
        result.errors = *failure;
        return result;
    }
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
