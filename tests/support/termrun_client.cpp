#include "termrun_client.h"

#include "test_env.h"

#include <QProcess>

TermrunResult run_termrun(const QStringList& arguments, int timeout_ms)
{
    TermrunResult result;
    QProcess process;
    process.start(program_dir() + QStringLiteral("/termrun"), arguments);
    if (!process.waitForStarted()) {
        result.errors = process.errorString();
        return result;
    }
    process.closeWriteChannel();
    result.finished = process.waitForFinished(timeout_ms);
    if (!result.finished)
        process.kill();
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    result.exit_code = process.exitCode();
    return result;
}

QString termrun_output(const QString& folder, const QStringList& lines)
{
    return run_termrun(QStringList{QStringLiteral("-C"), folder, QStringLiteral("-n")} + lines).output;
}
