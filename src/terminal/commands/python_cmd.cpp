#include "terminal/commands/python_cmd.h"

#include "common/file_ops.h"
#include "common/paths.h"
#include "common/text_decoding.h"
#include "platform/command_processor.h"
#include "platform/environment_text.h"
#include "platform/interpreter_search.h"
#include "platform/program_start.h"
#include "platform/service.h"
#include "platform/user_folders.h"
#include "terminal/command_session.h"
#include "terminal/commands/text_support.h"
#include "terminal/session_rules.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QWidget>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace python_command {
namespace {

// Folder names with links resolved, or nothing when nothing is there.
std::optional<QString> resolved(const QString& path)
{
    if (path.isEmpty() || !fsops::exists(path))
        return std::nullopt;
    return fsops::real_path(path);
}

// An empty interpreter file can still be a stand-in that starts the real
// one; it counts only when it answers "-V" successfully within 2 seconds.
bool answers_version_probe(const QString& candidate)
{
    QProcess probe;
    probe.setStandardInputFile(QProcess::nullDevice());
    probe.setStandardOutputFile(QProcess::nullDevice());
    probe.setStandardErrorFile(QProcess::nullDevice());
    platform::ProgramStart launch;
    launch.program = candidate;
    launch.arguments = {QStringLiteral("-V")};
    if (launch.start(probe))
        return false;
    if (!probe.waitForFinished(2000)) {
        probe.kill();
        probe.waitForFinished(1000);
        return false;
    }
    return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

bool accepted(const QString& candidate)
{
    const std::optional<struct stat> status = fsops::status(candidate);
    if (!status || !S_ISREG(status->st_mode) || ::access(fsops::encode(candidate).constData(), X_OK) != 0)
        return false;
    return status->st_size != 0 || answers_version_probe(candidate);
}

// How Python writes a list of texts: ['-u', 'a\\b'].
QString list_text(const QStringList& words)
{
    QStringList quoted;
    for (QString word : words) {
        word.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        quoted.append(QLatin1Char('\'') + word + QLatin1Char('\''));
    }
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

std::optional<QString> find_interpreter(const QMap<QString, QString>& session_env)
{
    const QString path_name = QStringLiteral("PATH");
    QString path_text;
    if (session_env.contains(path_name))
        path_text = session_env.value(path_name);
    else if (qEnvironmentVariableIsSet("PATH"))
        path_text = platform::environment_text("PATH");
    else
        throw CommandError(QStringLiteral("PATH is not set"));

    const QString temp_folder = resolved(platform::temp_dir()).value_or(platform::temp_dir());
    const std::optional<QString> program_folder =
        resolved(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    const platform::InterpreterSearch search = platform::python_interpreter_search();

    for (const QString& entry : path_text.split(search.path_separator)) {
        if (text_support::trimmed_blanks(entry).isEmpty())
            continue;
        const std::optional<QString> folder = resolved(entry);
        if (!folder)
            continue;
        // Programs in the temporary folder can be planted by anyone, and the
        // program's own folder may hold a copy of it under that name.
        if (paths::is_same_or_inside(*folder, temp_folder) || (program_folder && *folder == *program_folder))
            continue;
        if (folder->toLower().contains(QLatin1String("appdata\\local\\temp")))
            continue;
        for (const QString& name : search.candidates) {
            const QString candidate = paths::join(*folder, name);
            if (accepted(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

} // namespace python_command

PythonCommand::PythonCommand()
    : Command(QStringLiteral("python"), QStringLiteral("Executes a Python script."))
{
}

void PythonCommand::execute(CommandSession& session, const QStringList& args)
{
    const std::optional<QString> found = python_command::find_interpreter(session.env());
    if (!found) {
        session.print_line(QStringLiteral("Error: Python interpreter not found in PATH (excluding temp directories)."));
        return;
    }
    const QString executable = *found;
    if (args.isEmpty()) {
        session.print_line(QStringLiteral("Usage: python <script_name.py> [args] or python [flags]"));
        return;
    }

    // Unbuffered, so the script's output shows as it is written.
    QStringList cmd_args{QStringLiteral("-u")};
    if (args.first().startsWith(QLatin1Char('-'))) {
        cmd_args += args;
    } else {
        cmd_args.append(session.resolve_path(args.first()));
        cmd_args += args.mid(1);
    }
    if (!session.store_release())
        session.print_output(QStringLiteral("Debug: Executing '") + executable + QStringLiteral("' with args: ")
                             + python_command::list_text(cmd_args) + QLatin1Char('\n'));

    // The session's window owns the process, so it ends with the tab.
    auto* process = new QProcess(session.dialog_parent());
    // A group of its own, so Ctrl+C ends whatever the script started too.
    platform::service<platform::CommandProcessor>().prepare(*process);
    // The script's name, its arguments and the session's folder reach the
    // interpreter as the bytes of the names they hold.
    platform::ProgramStart launch;
    launch.program = executable;
    launch.arguments = cmd_args;
    launch.folder = session.cwd();
    launch.environment = platform::ProgramStart::environment_with(session.env());

    CommandSession* owner = &session;
    auto output = std::make_shared<session_rules::ProgramOutput>();
    // The script's output arrives after the command has returned, so no
    // pipe or redirection of the command takes it: it is text to show.
    auto print = [owner](const QString& text) {
        if (!text.isEmpty())
            owner->print_output(text::kept_bytes_replaced(text));
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [print, output, process] { print(output->output(process->readAllStandardOutput())); });
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [print, output, process] { print(output->error(process->readAllStandardError())); });
    QObject::connect(process, &QProcess::finished, process, [owner, print, output, process] {
        const auto [out_tail, err_tail] = output->finish();
        print(out_tail);
        print(err_tail);
        // A later python command may have handed over its own interpreter
        // meanwhile; that one keeps receiving the typed lines.
        if (owner->running_process() == process)
            owner->set_running_process(nullptr);
        process->deleteLater();
    });
    auto report_failure = [owner, executable](const QString& reason) {
        owner->print_output(QStringLiteral("Python process error: ") + reason + QStringLiteral(" (Exec: ")
                            + executable + QLatin1Char(')'));
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report_failure](QProcess::ProcessError error) {
                         // A failed start is reported once the start returns.
                         if (error != QProcess::FailedToStart)
                             report_failure(process->errorString());
                     });

    session.set_running_process(process);
    if (const std::optional<QString> failure = launch.start(*process)) {
        report_failure(failure->isEmpty() ? process->errorString() : *failure);
        if (owner->running_process() == process)
            owner->set_running_process(nullptr);
        process->disconnect();
        process->deleteLater();
        return;
    }
}
