#include "terminal/python/python_plugin_command.h"

#include <new>

namespace python_plugins {
namespace {

// A plug-in command that runs itself again through the session (or two that
// run each other) would nest until the thread's stack overflows; Python's
// own recursion limit does not see the C++ frames in between. Past this
// depth the innermost call fails instead, like a RecursionError.
constexpr int MAX_NESTING = 100;
thread_local int nesting = 0;

class NestingScope {
public:
    NestingScope() { ++nesting; }
    ~NestingScope() { --nesting; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
};

} // namespace

PythonPluginCommand::PythonPluginCommand(const QString& name, const QString& description, py::object target)
    : Command(name, description)
    , m_target(std::move(target))
{
}

PythonPluginCommand::~PythonPluginCommand()
{
    py::gil_scoped_acquire gil;
    m_target = py::object();
}

void PythonPluginCommand::execute(CommandSession& session, const QStringList& args)
{
    if (nesting >= MAX_NESTING)
        throw CommandError(QStringLiteral("maximum recursion depth exceeded"));
    const NestingScope nested;
    py::gil_scoped_acquire gil;
    // The plug-in may register another command under this name while it
    // runs; the local reference keeps its object alive until it returns.
    const py::object target = m_target;
    LeaseScope lease(Lease::make());
    QString failure;
    try {
        py::list words;
        for (const QString& arg : args)
            words.append(py::cast(arg));
        target.attr("execute")(make_session_object(session, lease.lease()), words);
        return;
    } catch (py::error_already_set& error) {
        // Out of memory in the plug-in's own code, or in a call it made back
        // into the program: told as for any command.
        if (error.matches(PyExc_MemoryError))
            throw std::bad_alloc();
        failure = exception_text(error);
    }
    throw CommandError(failure);
}

} // namespace python_plugins
