#pragma once

#include "terminal/command.h"
#include "terminal/python/python_support.h"

namespace python_plugins {

// A command object of a Python plug-in, registered like any built-in: any
// Python object with `name`, `description` and `execute(session, args)`.
// Its name and description are read once, when it is registered.
class DIRSCOPE_PYTHON_HIDDEN PythonPluginCommand final : public Command {
public:
    PythonPluginCommand(const QString& name, const QString& description, py::object target);
    ~PythonPluginCommand() override;

    // Calls the object's execute with a session object and the argument
    // words as a list of str. A Python error escapes as a CommandError with
    // the error's text, so the session reports it like any other.
    void execute(CommandSession& session, const QStringList& args) override;

    // The plug-in's own object.
    const py::object& target() const { return m_target; }

private:
    py::object m_target;
};

} // namespace python_plugins
