// Runs the real start sequence in this process and closes the window the way
// a user would, then starts a copy of the program from a folder that has no
// assets. Not a Qt Test class: the start sequence builds its own application
// object.

#include "common/app_identity.h"
#include "common/file_ops.h"
#include "common/log.h"
#include "common/name_text.h"
#include "fs_fixture.h"
#include "platform/program_start.h"
#include "platform/service.h"
#include "platform/taskbar_identity.h"
#include "platform/user_folders.h"
#include "test_env.h"
#include "views/app_start.h"
#include "views/main_window/file_manager_settings.h"
#include "views/main_window/terminal_pane.h"
#include "views/main_window/window_fit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <functional>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    failures += ok ? 0 : 1;
}

class RecordingIdentity final : public platform::TaskbarIdentity {
public:
    bool set_app_user_model_id(const QString& id) override
    {
        seen = id;
        return false;
    }
    QString seen;
};

bool shown_before_close = false;
// The first start's window size as it fits the screen with its frame.
QSize default_size_on_this_screen;

// Runs inside the application object's constructor: once the event loop
// runs, close every window the way the user would.
void close_windows_when_idle()
{
    QTimer::singleShot(200, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isWindow() && widget->isVisible()) {
                shown_before_close = true;
                default_size_on_this_screen = window_fit::fitted_size(
                    fm_settings::DEFAULT_WINDOW_SIZE, widget->windowHandle()->frameMargins(),
                    widget->screen()->availableGeometry().size());
                widget->close();
            }
        }
    });
}

QString data_dir()
{
    return platform::user_data_dir(QString::fromUtf8(dirscope::APP_AUTHOR), QString::fromUtf8(dirscope::APP_NAME));
}

void start_sequence_ends_with_exit_code_zero(int argc, char** argv)
{
    RecordingIdentity identity;
    platform::ScopedOverride<platform::TaskbarIdentity> use_identity(identity);
    qAddPreRoutine(close_windows_when_idle);
    // As a launcher leaves one open.
    const int inherited = ::fcntl(STDIN_FILENO, F_DUPFD, 100);
    const int code = run_application(argc, argv);
    check(inherited >= 0 && (::fcntl(inherited, F_GETFD) & FD_CLOEXEC) != 0,
          "a descriptor left open by whoever started the program is closed for every program it starts");
    ::close(inherited);
    struct sigaction size_limit {};
    check(::sigaction(SIGXFSZ, nullptr, &size_limit) == 0 && size_limit.sa_handler == SIG_IGN,
          "a file-size limit fails a write and does not end the program (SIGXFSZ ignored)");
    check(code == 0, "closing the window ends the event loop with exit code 0");
    check(shown_before_close, "the main window was shown");
    check(identity.seen == QStringLiteral("QuillbarrowLLC.Dirscope.0.4.25"), "task-bar identity is author.name.version");
    check(QFile::exists(data_dir() + QStringLiteral("/scrivlet.log")), "scrivlet.log is in the user data folder");
    QSettings settings(QString::fromUtf8(dirscope::COMPANY_NAME), QString::fromUtf8(dirscope::APP_NAME));
    check(settings.value(fm_settings::WINDOW_SIZE).toSize() == default_size_on_this_screen,
          "close stored the window size: the default, as it fits the screen");
}

void starts_without_an_assets_folder()
{
    QTemporaryDir bare;
    const QString copy = bare.path() + QStringLiteral("/dirscope");
    check(QFile::copy(program_dir() + QStringLiteral("/dirscope"), copy), "copied the program to a folder without assets");
    QFile::remove(data_dir() + QStringLiteral("/scrivlet.log"));

    QProcess process;
    process.setProgram(copy);
    process.start();
    check(process.waitForStarted(5000), "the copy starts");
    // Give it time to build and show the window; it must still be running.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000 && !QFile::exists(data_dir() + QStringLiteral("/scrivlet.log")))
        QThread::msleep(50);
    QThread::msleep(500);
    check(process.state() == QProcess::Running, "the copy keeps running with its window up");
    check(QFile::exists(data_dir() + QStringLiteral("/scrivlet.log")), "the copy wrote its log");
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
}

// Runs `child` in a child process and returns its exit code (-1 when it did
// not end normally). Made before this process starts any thread, the child
// may run the whole start sequence as a program of its own would. It ends
// without the exit handlers, which would remove this test's folders.
int in_child(const std::function<int()>& child)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int code = child();
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char RECORD[] = "a record written while the window is up";

// Once the event loop runs, and before the windows close: writes one
// record, and runs a program with this program's own standard channels.
void log_and_start_a_program_when_idle()
{
    QTimer::singleShot(100, [] {
        dlog::warning(QString::fromLatin1(RECORD));
        QProcess process;
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        platform::ProgramStart launch;
        launch.program = QStringLiteral("/bin/sh");
        launch.arguments = {QStringLiteral("-c"), QStringLiteral("echo forwarded; echo forwarded >&2")};
        if (!launch.start(process))
            process.waitForFinished();
    });
}

// Started with its standard channels closed, the program would open its log
// as one of them: the console log would write every record into it again,
// and so would a program it starts with its own channels.
void starts_with_its_standard_channels_closed(int argc, char** argv)
{
    const int code = in_child([&] {
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
            ::close(fd);
        qAddPreRoutine(log_and_start_a_program_when_idle);
        qAddPreRoutine(close_windows_when_idle);
        return run_application(argc, argv);
    });
    check(code == 0, "started with its standard channels closed, the program runs and ends with exit code 0");
    QFile log(data_dir() + QStringLiteral("/scrivlet.log"));
    const QByteArray written = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    check(written.count(RECORD) == 1, "with its standard channels closed, each record is in the log once");
    check(!written.contains("forwarded"), "a program started with the program's own channels writes nothing into the log");
}

// Started with its output a pipe whose reader has gone (`dirscope | true`),
// the program writes its console log into it: the writes fail, and the
// program goes on.
void starts_with_its_output_a_closed_pipe(int argc, char** argv)
{
    const int code = in_child([&] {
        // As a shell leaves it for a program it starts.
        std::signal(SIGPIPE, SIG_DFL);
        int ends[2];
        if (::pipe(ends) != 0)
            return 3;
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        qAddPreRoutine(log_and_start_a_program_when_idle);
        qAddPreRoutine(close_windows_when_idle);
        return run_application(argc, argv);
    });
    check(code == 0, "started with its output a closed pipe, the program runs and ends with exit code 0");
}

// The names of the folders each of `paths` holds.
QByteArrayList folder_names(const QByteArray& path)
{
    QByteArrayList names;
    for (const QString& name : fsops::list_dir(fsops::decode(path)))
        names.append(fsops::encode(name));
    return names;
}

// The configuration folder and the folder for temporary files have names
// that are not UTF-8, with their twins (U+FFFD for the byte) beside them.
// The log names the configuration folder by its bytes, and the settings the
// run keeps to itself stand in the folder for temporary files, never in its
// twin.
void names_with_a_stray_byte_are_logged_and_kept_as_their_bytes(int argc, char** argv)
{
    QTemporaryDir folder;
    const QByteArray root = fsops::encode(folder.path());
    for (const char* name : {"/c\xe9", "/c\xef\xbf\xbd", "/t\xe9", "/t\xef\xbf\xbd"})
        ::mkdir((root + name).constData(), 0755);
    const int code = in_child([&] {
        qputenv("XDG_CONFIG_HOME", root + "/c\xe9");
        qputenv("TMPDIR", root + "/t\xe9");
        qAddPreRoutine(close_windows_when_idle);
        if (run_application(argc, argv) != 0)
            return 1;
        const QByteArrayList stand_ins = folder_names(root + "/t\xe9");
        const bool kept = stand_ins.size() == 1 && stand_ins.first().startsWith("dirscope-")
            && folder_names(root + "/t\xe9/" + stand_ins.first()).contains("Dirscope.conf");
        return kept ? 0 : 2;
    });
    check(code == 0, "the settings the run keeps to itself stand in the folder TMPDIR names");
    const QByteArray written = fs_fixture::read_file_named(fsops::encode(data_dir()) + "/scrivlet.log");
    check(written.contains(" - WARNING - Settings are kept for this run only: ") && written.contains(root + "/c\xe9/"),
          "the log names the configuration folder by its bytes");
    check(folder_names(root + "/t\xef\xbf\xbd").isEmpty() && folder_names(root + "/c\xef\xbf\xbd").isEmpty(),
          "the twins of the folders are left alone");
    fsops::remove_tree(folder.path());
}

// A part of the window that cannot be made.
class BrokenPaneFactory final : public TerminalPaneFactory {
public:
    TerminalPane* create(QWidget*) override { throw std::runtime_error("the terminal pane cannot be made"); }
};

// What the start sequence writes on standard error while `run` runs.
QByteArray standard_error_of(const std::function<void()>& run)
{
    QTemporaryDir folder;
    const QByteArray file = QFile::encodeName(folder.filePath(QStringLiteral("stderr")));
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int captured = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(captured, STDERR_FILENO);
    ::close(captured);
    run();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QFile written(QString::fromLocal8Bit(file));
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

void a_window_that_cannot_be_built_ends_with_exit_code_one(int argc, char** argv)
{
    BrokenPaneFactory broken;
    platform::ScopedOverride<TerminalPaneFactory> use_broken(broken);
    int code = -1;
    const QByteArray written = standard_error_of([&] { code = run_application(argc, argv); });
    check(code == 1, "a window that cannot be built ends the start with exit code 1");
    check(written.contains("the terminal pane cannot be made"), "the error is on standard error");
}

// A display number with no X server behind it.
QString unused_display()
{
    int number = 99;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    return QStringLiteral(":%1").arg(number);
}

void no_display_ends_with_exit_code_one()
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), unused_display());
    process.setProcessEnvironment(environment);
    process.start(program_dir() + QStringLiteral("/dirscope"));
    check(process.waitForFinished(20000), "without a display the program ends");
    check(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 1,
          "without a display the exit code is 1, not an abort");
    const QByteArray written = process.readAllStandardError();
    check(written.contains("could not connect to display")
              && written.contains("no Qt platform plugin could be initialized"),
          "the reason is on standard error");
}

} // namespace

int main(int argc, char** argv)
{
    prepare_test_environment();
    // Found the way a developer running this one test by hand finds it.
    qunsetenv("DIRSCOPE_BIN_DIR");
    check(QFile::exists(program_dir() + QStringLiteral("/dirscope")), "the program's folder is found");
    // First, while this process has no thread but its own.
    starts_with_its_standard_channels_closed(argc, argv);
    starts_with_its_output_a_closed_pipe(argc, argv);
    names_with_a_stray_byte_are_logged_and_kept_as_their_bytes(argc, argv);
    start_sequence_ends_with_exit_code_zero(argc, argv);
    starts_without_an_assets_folder();
    a_window_that_cannot_be_built_ends_with_exit_code_one(argc, argv);
    no_display_ends_with_exit_code_one();
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
