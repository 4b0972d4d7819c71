#include "platform/clean_start.h"
#include "platform/program_start.h"

#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace platform::clean_start {
namespace {

void mark_close_on_exec(int fd) noexcept
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// The descriptor a /proc/self/fd entry names, or -1 for "." and "..".
int descriptor_named(const char* name) noexcept
{
    if (*name == '\0')
        return -1;
    int fd = 0;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9' || fd > 100000000)
            return -1;
        fd = fd * 10 + (*name - '0');
    }
    return fd;
}

// A standard channel left closed is opened on the null device. In order:
// with every lower one open, the null device takes the very number that is
// closed.
void open_closed_standard_channels() noexcept
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

} // namespace

void reset_signals() noexcept
{
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    ::sigemptyset(&by_default.sa_mask);
    // The C library keeps a few real-time signals for itself and refuses
    // them, as the kernel refuses SIGKILL and SIGSTOP: those need nothing.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &by_default, nullptr);
    }
}

bool close_on_exec_listed(int first) noexcept
{
    const int listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return false;
    alignas(struct dirent64) char buffer[4096];
    for (;;) {
        const ssize_t size = ::getdents64(listing, buffer, sizeof buffer);
        if (size <= 0)
            break;
        for (ssize_t at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            const int fd = descriptor_named(entry->d_name);
            if (fd >= first && fd != listing)
                mark_close_on_exec(fd);
            at += entry->d_reclen;
        }
    }
    ::close(listing);
    return true;
}

void close_on_exec_counted(int first) noexcept
{
    struct rlimit limit {};
    rlim_t end = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        end = limit.rlim_cur;
    // A descriptor at or past the limit cannot have been opened under it;
    // a limit lowered after opening is the one case this misses.
    end = std::min<rlim_t>(end, 1 << 20);
    for (rlim_t fd = rlim_t(first); fd < end; ++fd)
        mark_close_on_exec(int(fd));
}

void close_on_exec_from(int first) noexcept
{
    if (::close_range(unsigned(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    if (!close_on_exec_listed(first))
        close_on_exec_counted(first);
}

void prepare_this_program() noexcept
{
    open_closed_standard_channels();
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    ::sigemptyset(&ignored.sa_mask);
    ::sigaction(SIGXFSZ, &ignored, nullptr);
    ::sigaction(SIGPIPE, &ignored, nullptr);
    close_on_exec_from(STDERR_FILENO + 1);
}

void prepare_child() noexcept
{
    reset_signals();
    close_on_exec_from(STDERR_FILENO + 1);
}

void set_up(QProcess& process, std::function<void()> first)
{
    process.setChildProcessModifier([first = std::move(first)] {
        if (first)
            first();
        prepare_child();
    });
}

std::optional<QString> start_detached(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child leaves a grandchild to run the program and ends at once, so
    // nobody here waits for the program. The grandchild still holds the pipe
    // through which QProcess hears whether the program could be run, and
    // the one through which the start hears why not; it starts clean.
    process.setChildProcessModifier([] {
        ::setsid();
        const pid_t grandchild = ::_Fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 127 : 0);
    });
    // The path as its bytes.
    ProgramStart launch;
    launch.program = program;
    launch.arguments = arguments;
    if (const std::optional<QString> failure = launch.start(process))
        return failure;
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("no process could be made to run it");
    return std::nullopt;
}

} // namespace platform::clean_start
