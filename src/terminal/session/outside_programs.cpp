#include "terminal/session/session_scopes.h"

#include "common/file_ops.h"
#include "common/name_text.h"
#include "common/paths.h"
#include "platform/command_processor.h"
#include "platform/program_start.h"
#include "platform/service.h"
#include "platform/user_folders.h"

#include <QEventLoop>

void TerminalSession::run_system_command(const QStringList& cmd_tokens, WordList kind,
                                         const std::optional<QString>& input_data)
{
    if (m_closing || cmd_tokens.isEmpty())
        return;
    BusyScope busy(*this);
    const platform::CommandProcessor& processor = platform::service<platform::CommandProcessor>();

    if (!fsops::exists(m_cwd)) {
        print_output(QStringLiteral("\x1b[33mWarning: Current directory '") + m_cwd
                     + QStringLiteral("' no longer exists. Resetting to home.\x1b[0m"));
        m_cwd = platform::home_dir();
        Q_EMIT cwd_changed(m_cwd);
    }

    QStringList words = cmd_tokens;
    const std::optional<QString> found = platform::service<platform::ProgramLookup>().find_program(
        words.first(), session_rules::program_search_path(m_env));
    if (found)
        words[0] = *found;

    const QString program_name = paths::basename(words.first()).toLower();
    if ((program_name == QLatin1String("ssh") || program_name == QLatin1String("ssh.exe"))
        && !words.contains(QStringLiteral("-tt")))
        words.insert(1, QStringLiteral("-tt"));
    current_process_cmd = program_name;

    // Typed tokens reach the command processor as typed; a path found by the
    // look-up and the words of a command are quoted, so they stay one word.
    QStringList text_words;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const bool quote = kind == WordList::Plain || (i == 0 && found);
        text_words.append(quote ? processor.quote_word(words.at(i)) : words.at(i));
    }
    // A NUL in it, or in the environment, is refused when the program starts.
    const QString command_text = text_words.join(QLatin1Char(' '));

    auto* process = new QProcess(this);
    m_running_process = process;
    process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process, &QProcess::readyReadStandardOutput, this, &TerminalSession::_handle_stdout);
    connect(process, &QProcess::readyReadStandardError, this, &TerminalSession::_handle_stderr);
    processor.prepare(*process);
    // The folder, the command text and the environment reach the program as
    // the bytes of the names they hold.
    platform::ProgramStart launch;
    launch.program = processor.program();
    launch.arguments = processor.arguments(command_text);
    launch.folder = m_cwd;
    launch.environment = platform::ProgramStart::environment_with(m_env);

    auto forget = [&] {
        if (m_running_process == process)
            m_running_process = nullptr;
        current_process_cmd.reset();
        process->disconnect(this);
        process->deleteLater();
    };

    if (const std::optional<QString> failure = launch.start(*process)) {
        print_output(QStringLiteral("Error starting process: ") + *failure);
        forget();
        return;
    }

    // Given input is all the program will get: it sees the end of its input
    // after it, even when it is empty, so a later pipe stage never waits for
    // lines nobody can type. Without input, typed lines feed the program.
    // The bytes kept from the output of a program before it go as they came.
    if (input_data) {
        if (!input_data->isEmpty())
            process->write(fsops::encode_text(*input_data));
        process->closeWriteChannel();
    }

    QEventLoop loop;
    connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    const quint64 run = ++m_program_runs;
    m_waits.append(ProgramWait{process, &loop, run, {}});
    if (process->state() != QProcess::NotRunning)
        loop.exec();

    // What is still unread, and a character the program's output broke off
    // in, end the run's output.
    if (m_running_process == process) {
        _handle_stdout();
        _handle_stderr();
    }
    for (ProgramWait& wait : m_waits) {
        if (wait.loop != &loop)
            continue;
        const auto [out_tail, err_tail] = wait.output.finish();
        if (!out_tail.isEmpty())
            print_program_output(run, out_tail);
        if (!err_tail.isEmpty())
            print_program_output(run, err_tail);
    }
    m_waits.removeIf([&](const ProgramWait& wait) { return wait.loop == &loop; });

    if (process->state() != QProcess::NotRunning) {
        // The wait was ended from outside (the session closes, or the
        // application quits): the program must not outlive it.
        processor.end_process_tree(*process);
        process->waitForFinished(1000);
        m_closing = true;
    }
    forget();
}

void TerminalSession::end_running_program()
{
    if (m_running_process)
        platform::service<platform::CommandProcessor>().end_process_tree(*m_running_process);
}

TerminalSession::ProgramWait* TerminalSession::running_wait()
{
    if (!m_running_process)
        return nullptr;
    for (ProgramWait& wait : m_waits) {
        if (wait.process == m_running_process)
            return &wait;
    }
    return nullptr;
}

void TerminalSession::_handle_stdout()
{
    ProgramWait* wait = running_wait();
    if (!wait)
        return;
    const QString text = wait->output.output(m_running_process->readAllStandardOutput());
    if (!text.isEmpty())
        print_program_output(wait->run, text);
}

void TerminalSession::_handle_stderr()
{
    ProgramWait* wait = running_wait();
    if (!wait)
        return;
    const QString text = wait->output.error(m_running_process->readAllStandardError());
    if (!text.isEmpty())
        print_program_output(wait->run, text);
}
