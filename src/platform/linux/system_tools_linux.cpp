#include "common/name_text.h"
#include "platform/clean_start.h"
#include "platform/command_processor.h"
#include "platform/environment_text.h"
#include "platform/program_start.h"
#include "platform/service.h"
#include "platform/system_tools.h"

#include <QProcess>
#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The file that runs as `tool`: a word with a folder part as it stands,
// else the program found along PATH by its bytes.
QString program_path(const QString& tool)
{
    if (tool.contains(QLatin1Char('/'))) {
        struct stat st {};
        const bool present = !tool.contains(QChar(u'\0')) && ::stat(fsops::encode(tool).constData(), &st) == 0;
        if (!present)
            throw ToolError(ToolError::Kind::NotFound, tool + QStringLiteral(": No such file or directory"));
        return tool;
    }
    const std::optional<QString> found = service<ProgramLookup>().find_program(tool, environment_text("PATH"));
    if (!found)
        throw ToolError(ToolError::Kind::NotFound, tool + QStringLiteral(": No such file or directory"));
    return *found;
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
        const QString& program = argv.first();

        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        // A group of its own: a tool that signals its own process group
        // ("kill 0") reaches only itself, never the program that started it.
        clean_start::set_up(process, [] { ::setpgid(0, 0); });
        // Started by the path found, as its bytes.
        ProgramStart launch;
        launch.program = program_path(program);
        launch.arguments = argv.mid(1);
        if (const std::optional<QString> failure = launch.start(process))
            throw ToolError(ToolError::Kind::Failed, program + QStringLiteral(": ") + *failure);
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
