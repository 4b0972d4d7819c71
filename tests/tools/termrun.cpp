// termrun [-C DIR] [-n] [--stop-at TEXT] LINE...
//
// Builds one real terminal session (no window around it) with the full
// command registry and the user's plug-ins, types each LINE into it as the
// user would (Enter in the input line, so the history is recorded in the
// HOME it runs with), and prints the session's screen after the two banner
// lines, ending with a line feed; the rows of a long line make one line.
// With -n the lines run with echo off (no prompt lines, no echo of typed
// input), for byte-exact command output. The lines and the screen cross to
// bytes and back as names do (fsops::decode and encode_text), so a line can
// name a file whose name is not UTF-8 and the screen shows that name's
// bytes; a NUL the screen holds is printed as that byte.
//
// A line is typed once the session is ready for it: when the line before has
// finished, or when the outside program it started waits for typed input.
// After the last line a program still running gets the end of its input.
//
// With --stop-at, the first time a command opens a file whose path holds
// TEXT, termrun writes "stopped" and a line feed to its standard error and
// waits there, doing nothing, until a signal ends it: a test's fixed moment,
// in the middle of a command, to send that signal.
//
// Nobody can answer a window here: a dialog a command opens (the nano
// editor, the less pager) closes at once as cancelled, and a menu is
// dismissed, so such a line ends instead of waiting for ever.

#include "common/app_identity.h"
#include "common/file_ops.h"
#include "common/name_text.h"
#include "common/resource_path.h"
#include "platform/clean_start.h"
#include "platform/service.h"
#include "terminal/plugin_manager.h"
#include "terminal/session/terminal_session.h"
#include "terminal/terminal_prompter.h"
#include "terminal/themes.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include <unistd.h>

namespace {

class NoUserPrompter final : public TerminalPrompter {
public:
    QAction* exec_menu(QMenu&, const QPoint&) override { return nullptr; }
    int exec_dialog(QDialog& dialog) override
    {
        dialog.reject();
        return QDialog::Rejected;
    }
};

QByteArray read_link(const QByteArray& path)
{
    char buffer[512];
    const ssize_t length = ::readlink(path.constData(), buffer, sizeof buffer);
    return length > 0 ? QByteArray(buffer, length) : QByteArray();
}

QByteArray read_proc(const QByteArray& path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True when `pid` sits blocked reading its standard input, and that input is
// `input` (the pipe the session gave the program).
bool blocked_reading(const QByteArray& pid, const QByteArray& input)
{
#if defined(__x86_64__)
    const QList<long> read_calls = {0, 19};
#elif defined(__aarch64__)
    const QList<long> read_calls = {63, 65};
#elif defined(__i386__)
    const QList<long> read_calls = {3, 145};
#else
    const QList<long> read_calls;
#endif
    const QList<QByteArray> call = read_proc("/proc/" + pid + "/syscall").trimmed().split(' ');
    if (call.size() < 2)
        return false;
    bool ok = false;
    const long number = call.at(0).toLong(&ok);
    if (!ok || !read_calls.contains(number))
        return false;
    QByteArray fd = call.at(1);
    if (fd.startsWith("0x"))
        fd = fd.mid(2);
    if (fd.toLongLong(&ok, 16) != 0 || !ok)
        return false;
    return read_link("/proc/" + pid + "/fd/0") == input;
}

// True when the program or a process it started sits blocked reading the
// standard input the session gave the program (Linux /proc).
bool waits_for_input(const QProcess& process)
{
    const qint64 leader = process.processId();
    if (leader <= 0)
        return false;
    const QByteArray leader_pid = QByteArray::number(leader);
    const QByteArray input = read_link("/proc/" + leader_pid + "/fd/0");
    if (input.isEmpty())
        return false;
    QList<QByteArray> pending = {leader_pid};
    while (!pending.isEmpty()) {
        const QByteArray pid = pending.takeLast();
        if (blocked_reading(pid, input))
            return true;
        const QByteArray children = read_proc("/proc/" + pid + "/task/" + pid + "/children").trimmed();
        if (!children.isEmpty())
            pending.append(children.split(' '));
    }
    return false;
}

// Stops the process for good (until a signal ends it) when a file whose
// path holds the text is opened.
class StopAtOpen final : public fsops::FileSystem {
public:
    explicit StopAtOpen(QByteArray text)
        : m_text(std::move(text))
    {
    }

    int open_file(const QByteArray& path, int flags, mode_t mode) override
    {
        stop_if_named(path);
        return FileSystem::open_file(path, flags, mode);
    }
    int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode) override
    {
        stop_if_named(read_link("/proc/self/fd/" + QByteArray::number(folder_fd)) + '/' + name);
        return FileSystem::open_at(folder_fd, name, flags, mode);
    }

private:
    void stop_if_named(const QByteArray& path) const
    {
        if (!path.contains(m_text))
            return;
        static const char stopped[] = "stopped\n";
        if (::write(STDERR_FILENO, stopped, sizeof stopped - 1) < 0)
            std::_Exit(3);
        for (;;)
            ::pause();
    }

    QByteArray m_text;
};

int usage()
{
    std::fputs("usage: termrun [-C DIR] [-n] [--stop-at TEXT] LINE...\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The program's own start state: closed standard channels on the null
    // device, a file-size limit and a closed output pipe an error line
    // rather than the end.
    platform::clean_start::prepare_this_program();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The words as given, by the program's own conversion: a line may name a
    // file whose name is not UTF-8, which Qt's reading of them would change.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(fsops::decode(QByteArray(argv[i])));
    std::optional<QString> start_folder;
    bool echo = true;
    std::optional<QByteArray> stop_at;
    while (!arguments.isEmpty()) {
        const QString option = arguments.first();
        if (option == QLatin1String("-C")) {
            if (arguments.size() < 2)
                return usage();
            start_folder = arguments.at(1);
            arguments.remove(0, 2);
        } else if (option == QLatin1String("--stop-at")) {
            if (arguments.size() < 2)
                return usage();
            stop_at = fsops::encode(arguments.at(1));
            arguments.remove(0, 2);
        } else if (option == QLatin1String("-n")) {
            echo = false;
            arguments.removeFirst();
        } else if (option == QLatin1String("--")) {
            arguments.removeFirst();
            break;
        } else {
            break;
        }
    }
    const QStringList lines = arguments;

    PluginManager plugins(QString::fromLatin1(terminal::APP_NAME), QString::fromLatin1(terminal::APP_AUTHOR),
                          terminal::THEMES());
    plugins.load_fonts_from_dir(resource_path(asset_relative_path({"assets", "fonts"})));
    plugins.load_plugins();

    std::optional<StopAtOpen> stopping;
    std::optional<platform::ScopedOverride<fsops::FileSystem>> stopping_in_place;
    if (stop_at) {
        stopping.emplace(*stop_at);
        stopping_in_place.emplace(*stopping);
    }

    NoUserPrompter no_user;
    const platform::ScopedOverride<TerminalPrompter> answers(no_user);
    auto* session = new TerminalSession(&plugins, start_folder);
    QPointer<TerminalSession> alive(session);

    qsizetype next = 0;
    QPointer<QProcess> input_closed;
    std::function<void()> step;
    auto schedule = [&] { QTimer::singleShot(10, &app, [&] { step(); }); };
    step = [&] {
        if (!alive) {
            app.quit();
            return;
        }
        if (next < lines.size()) {
            const bool ready = !session->is_busy()
                || (session->program_running() && waits_for_input(*session->running_process()));
            if (ready) {
                const QString line = lines.at(next++);
                // The next check runs even while this line waits for a program.
                schedule();
                session->input_line->setText(line);
                session->submit_line(line, echo);
                return;
            }
            schedule();
            return;
        }
        if (session->is_busy()) {
            QProcess* program = session->running_process();
            if (session->program_running() && input_closed != program) {
                input_closed = program;
                program->closeWriteChannel();
            }
            schedule();
            return;
        }
        app.quit();
    };
    schedule();
    app.exec();

    if (!alive)
        return 0;
    QString text = session->screen_text();
    const QString banner = QStringLiteral("Quillbarrow Shell v") + QString::fromLatin1(terminal::APP_VERSION)
        + QStringLiteral("\nType 'help' for available commands.");
    if (text.startsWith(banner))
        text = text.mid(banner.size());
    if (echo && text.startsWith(QLatin1Char('\n')))
        text = text.mid(1);
    text += QLatin1Char('\n');
    // The screen as the program holds it: a name shown there as its bytes,
    // and a NUL shown there (a member's name, say) as the byte it is.
    const QByteArray bytes = fsops::encode_text(text);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    delete session;
    return 0;
}
