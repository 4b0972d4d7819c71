#include "terminal/python/python_plugin_command.h"

namespace python_plugins {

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
        failure = exception_text(error);
    }
    throw CommandError(failure);
}

} // namespace python_plugins
