#include "platform/program_start.h"

#include "common/file_ops.h"
#include "common/name_text.h"
#include "platform/clean_start.h"
#include "platform/file_descriptor.h"

#include <QProcess>
#include <QSignalBlocker>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
namespace {

// Everything the child needs, made before it exists: after the fork it may
// only make system calls, since another thread may have held the allocator.
struct ChildPlan {
    QByteArray program;
    QByteArrayList words; // the program's name first
    std::vector<char*> argv;
    std::optional<QByteArray> folder;
    QByteArrayList environment;
    std::vector<char*> envp; // empty: this program's own environment
    int report_fd = -1;
    std::function<void()> first; // the modifier set on the process before
};

enum class ChildStep : int { EnterFolder, RunProgram };

struct ChildFailure {
    ChildStep step;
    int code;
};

[[noreturn]] void fail_in_child(const ChildPlan& plan, ChildStep step)
{
    const ChildFailure failure{step, errno};
    // So small a write to an empty pipe is never cut short.
    [[maybe_unused]] const ssize_t written = ::write(plan.report_fd, &failure, sizeof failure);
    ::_exit(127);
}

void run_in_child(const ChildPlan& plan)
{
    if (plan.first)
        plan.first();
    if (plan.folder && ::chdir(plan.folder->constData()) != 0)
        fail_in_child(plan, ChildStep::EnterFolder);
    // Whatever state this program was started in, the program starts clean.
    clean_start::prepare_child();
    char* const* envp = plan.envp.empty() ? environ : plan.envp.data();
    ::execve(plan.program.constData(), plan.argv.data(), envp);
    fail_in_child(plan, ChildStep::RunProgram);
}

std::vector<char*> pointers_to(QByteArrayList& words)
{
    std::vector<char*> pointers;
    pointers.reserve(std::size_t(words.size()) + 1);
    for (QByteArray& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The name of an environment entry: the bytes before its first "=".
QByteArray entry_name(const QByteArray& entry)
{
    const qsizetype equals = entry.indexOf('=');
    return equals < 0 ? entry : entry.left(equals);
}

// The system's text for `code`, as the file operations say it.
QString reason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

std::optional<QString> ProgramStart::start(QProcess& process, QIODevice::OpenMode mode) const
{
    auto plan = std::make_shared<ChildPlan>();
    // A program gets each word, and each environment entry, up to its first
    // NUL: it would run with less than was asked.
    try {
        plan->program = fsops::encode(program);
        plan->words.append(plan->program);
        for (const QString& argument : arguments)
            plan->words.append(fsops::encode(argument));
        if (folder)
            plan->folder = fsops::encode(*folder);
    } catch (const fsops::NameHoldsNul&) {
        return QStringLiteral("the command holds a NUL character, which no program can be given");
    }
    plan->argv = pointers_to(plan->words);
    if (environment) {
        const auto holds_nul = [](const QByteArray& entry) { return entry.contains('\0'); };
        if (std::any_of(environment->cbegin(), environment->cend(), holds_nul))
            return QStringLiteral("the environment holds a NUL character, which no program can be given");
        plan->environment = *environment;
        plan->envp = pointers_to(plan->environment);
    }

    // The child tells through this pipe why it could not go on; a program
    // that runs closes it unwritten.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return reason(errno);
    const UniqueFd report_read(ends[0]);
    UniqueFd report_write(ends[1]);
    plan->report_fd = report_write.get();

    plan->first = process.childProcessModifier();
    process.setChildProcessModifier([plan] { run_in_child(*plan); });
    // QProcess never runs its own program: the child runs the program or ends.
    process.setProgram(program);
    process.setArguments({});
    process.setWorkingDirectory(QString());
    process.start(mode);
    report_write.close();
    process.setChildProcessModifier(plan->first);

    if (!process.waitForStarted())
        return process.errorString();
    ChildFailure failure{};
    if (::read(report_read.get(), &failure, sizeof failure) != ssize_t(sizeof failure))
        return std::nullopt;
    {
        // The child has ended: it is reaped now, and its end reported to
        // nobody, as QProcess reports no end of a program that never ran.
        const QSignalBlocker quiet(process);
        process.waitForFinished();
    }
    const QString& what = failure.step == ChildStep::EnterFolder ? *folder : program;
    return reason(failure.code) + QStringLiteral(": '") + what + QLatin1Char('\'');
}

QByteArrayList ProgramStart::environment_with(const QMap<QString, QString>& overrides)
{
    QByteArrayList entries;
    QMap<QByteArray, qsizetype> places;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray bytes(*entry);
        places.insert(entry_name(bytes), entries.size());
        entries.append(bytes);
    }
    for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it) {
        // Not names: a NUL in one is kept, for start to refuse.
        const QByteArray name = fsops::encode_text(it.key());
        const QByteArray entry = name + '=' + fsops::encode_text(it.value());
        const auto place = places.constFind(name);
        if (place != places.constEnd()) {
            entries[*place] = entry;
        } else {
            places.insert(name, entries.size());
            entries.append(entry);
        }
    }
    return entries;
}

QMap<QString, QString> ProgramStart::system_environment()
{
    QMap<QString, QString> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray bytes(*entry);
        const qsizetype equals = bytes.indexOf('=');
        if (equals > 0)
            variables.insert(fsops::decode(bytes.left(equals)), fsops::decode(bytes.mid(equals + 1)));
    }
    return variables;
}

} // namespace platform
