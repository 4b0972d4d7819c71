#include "platform/clean_start.h"
#include "platform/service.h"
#include "platform/system_tools.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

#include <unistd.h>

namespace platform {
namespace {

bool program_missing(const QString& program)
{
    if (program.contains(QLatin1Char('/')))
        return !QFileInfo::exists(program);
    return QStandardPaths::findExecutable(program).isEmpty();
}

// The system's encoding, line ends made line feeds. Nothing when the bytes
// are not valid text in that encoding.
std::optional<QString> decoded(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::System);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

class LinuxSystemTools final : public SystemTools {
public:
    ToolOutput run(const QStringList& argv) override
    {
        if (argv.isEmpty())
            throw ToolError(ToolError::Kind::Failed, QStringLiteral("no program to run"));
        const QString program = argv.first();

        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        // A group of its own: a tool that signals its own process group
        // ("kill 0") reaches only itself, never the program that started it.
        clean_start::set_up(process, [] { ::setpgid(0, 0); });
        process.start(program, argv.mid(1));
        if (!process.waitForStarted(-1)) {
            if (program_missing(program))
                throw ToolError(ToolError::Kind::NotFound, program + QStringLiteral(": No such file or directory"));
            throw ToolError(ToolError::Kind::Failed, program + QStringLiteral(": ") + process.errorString());
        }
        process.closeWriteChannel();
        process.waitForFinished(-1);

        const std::optional<QString> out = decoded(process.readAllStandardOutput());
        const std::optional<QString> err = decoded(process.readAllStandardError());
        if (!out || !err)
            throw ToolError(ToolError::Kind::Failed,
                            QStringLiteral("the output of ") + program
                                + QStringLiteral(" is not valid text in the system's encoding"));
        ToolOutput result;
        result.standard_output = *out;
        result.standard_error = *err;
        result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }
};

} // namespace

SystemTools& SystemTools::native()
{
    static LinuxSystemTools tools;
    return tools;
}

} // namespace platform
