// The embedded interpreter and the module "quillbarrow_terminal" that plug-in
// code can import: the base class Command, and the session, registry and
// built-in command objects it is handed.

#include "common/paths.h"
#include "terminal/command_registry.h"
#include "platform/text_error.h"
#include "terminal/command_session.h"
#include "terminal/python/python_plugin_command.h"
#include "terminal/python/python_plugins.h"
#include "terminal/python/python_support.h"

#include <pybind11/stl.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace python_plugins {
namespace {

// What plug-in code gets as `session`.
struct SessionHandle {
    CommandSession* session;
    std::shared_ptr<Lease> lease;

    CommandSession& use() const
    {
        lease->check("session");
        return *session;
    }
};

// What plug-in code gets as `registry` (from register, or session.registry).
struct RegistryHandle {
    CommandRegistry* registry;
    std::shared_ptr<Lease> lease;

    CommandRegistry& use() const
    {
        lease->check("registry");
        return *registry;
    }
};

// A command of the program's own, as registry.get_command gives it.
struct BuiltinCommandHandle {
    std::shared_ptr<Command> command;
};

// Python-side part of the module: the base class commands may derive from
// (none is required) and the live view of a session's environment.
const char* const MODULE_SOURCE = R"PY(
from collections.abc import MutableMapping as _MutableMapping


class Command:
    """Base for terminal commands: a name, a description and execute()."""

    def __init__(self, name, description=""):
        self.name = name
        self.description = description

    def execute(self, session, args):
        raise NotImplementedError()


class Environment(_MutableMapping):
    """The session's environment variables, read and changed in place."""

    def __init__(self, session):
        self._session = session

    def __getitem__(self, name):
        if not isinstance(name, str):
            raise KeyError(name)
        return self._session._env_get(name)

    def __setitem__(self, name, value):
        if not isinstance(name, str) or not isinstance(value, str):
            raise TypeError("environment names and values must be str")
        self._session._env_set(name, value)

    def __delitem__(self, name):
        if not isinstance(name, str):
            raise KeyError(name)
        self._session._env_del(name)

    def __iter__(self):
        return iter(self._session._env_names())

    def __len__(self):
        return len(self._session._env_names())

    def __repr__(self):
        return repr(dict(self))
)PY";

QString text_attribute(const py::object& object, const char* name)
{
    const py::object value = object.attr(name);
    if (py::isinstance<py::str>(value))
        return value.cast<QString>();
    return py::str(value).cast<QString>();
}

// Raises KeyError with the key itself, as a dict does, so a name holding a
// byte that is not UTF-8 keeps it.
[[noreturn]] void raise_missing_key(const QString& name)
{
    PyErr_SetObject(PyExc_KeyError, py::cast(name).ptr());
    throw py::error_already_set();
}

void register_command(const RegistryHandle& handle, const py::object& command)
{
    CommandRegistry& registry = handle.use();
    const py::object name = command.attr("name");
    // The name is the word the user types: anything but text could never be
    // typed, so it is refused here rather than registered unreachable.
    if (!py::isinstance<py::str>(name))
        throw py::type_error("a command's name must be a str, not "
                             + py::str(py::type::handle_of(name).attr("__name__")).cast<std::string>());
    registry.register_command(
        std::make_shared<PythonPluginCommand>(name.cast<QString>(), text_attribute(command, "description"), command));
}

py::object command_object(const std::shared_ptr<Command>& command)
{
    if (!command)
        return py::none();
    if (const auto* python = dynamic_cast<const PythonPluginCommand*>(command.get()))
        return python->target();
    return py::cast(BuiltinCommandHandle{command});
}

} // namespace

PYBIND11_EMBEDDED_MODULE(quillbarrow_terminal, module)
{
    using release = py::call_guard<py::gil_scoped_release>;

    py::class_<SessionHandle>(module, "Session")
        .def(
            "print_output", [](const SessionHandle& s, const QString& text) { s.use().print_output(text); },
            py::arg("text"))
        .def(
            "print_line", [](const SessionHandle& s, const QString& text) { s.use().print_line(text); },
            py::arg("text"))
        .def_property(
            "cwd", [](const SessionHandle& s) { return s.use().cwd(); },
            [](const SessionHandle& s, const QString& folder) {
                CommandSession& session = s.use();
                session.change_directory(paths::without_trailing_separators(session.resolve_path(folder)));
            })
        .def(
            "resolve_path", [](const SessionHandle& s, const QString& path) { return s.use().resolve_path(path); },
            py::arg("path"))
        .def_property_readonly("stdin",
                               [](const SessionHandle& s) -> py::object {
                                   const std::optional<QString> input = s.use().stdin_data();
                                   return input ? py::cast(*input) : py::none();
                               })
        .def_property_readonly("env",
                               [](py::object self) {
                                   self.cast<const SessionHandle&>().use();
                                   return py::module_::import("quillbarrow_terminal").attr("Environment")(self);
                               })
        .def("_env_get",
             [](const SessionHandle& s, const QString& name) {
                 const QMap<QString, QString>& env = s.use().env();
                 const auto found = env.constFind(name);
                 if (found == env.constEnd())
                     raise_missing_key(name);
                 return *found;
             })
        .def("_env_set",
             [](const SessionHandle& s, const QString& name, const QString& value) {
                 s.use().env().insert(name, value);
             })
        .def("_env_del",
             [](const SessionHandle& s, const QString& name) {
                 if (s.use().env().remove(name) == 0)
                     raise_missing_key(name);
             })
        .def("_env_names",
             [](const SessionHandle& s) {
                 const QMap<QString, QString>& env = s.use().env();
                 return std::vector<QString>(env.keyBegin(), env.keyEnd());
             })
        .def_property_readonly("store_release", [](const SessionHandle& s) { return s.use().store_release(); })
        .def_property_readonly("registry",
                               [](const SessionHandle& s) { return RegistryHandle{&s.use().registry(), s.lease}; })
        .def(
            "run_system_command",
            [](const SessionHandle& s, const std::vector<QString>& cmd_tokens,
               const std::optional<QString>& input_data) {
                s.use().run_system_command(QStringList(cmd_tokens.begin(), cmd_tokens.end()), WordList::Plain,
                                           input_data);
            },
            py::arg("cmd_tokens"), py::arg("input_data") = py::none(), release())
        .def(
            "execute_command_line",
            [](const SessionHandle& s, const QString& cmd_text, bool echo) {
                s.use().execute_command_line(cmd_text, echo);
            },
            py::arg("cmd_text"), py::arg("echo") = true, release());

    py::class_<RegistryHandle>(module, "Registry")
        .def("register", &register_command, py::arg("command"))
        .def(
            "get_command",
            [](const RegistryHandle& r, const QString& name) {
                return command_object(r.use().get_shared_command(name));
            },
            py::arg("name"))
        .def("list_commands", [](const RegistryHandle& r) {
            CommandRegistry& registry = r.use();
            py::list commands;
            for (const Command* command : registry.list_commands())
                commands.append(command_object(registry.get_shared_command(command->name)));
            return commands;
        });

    py::class_<BuiltinCommandHandle>(module, "BuiltinCommand")
        .def_property_readonly("name", [](const BuiltinCommandHandle& c) { return c.command->name; })
        .def_property_readonly("description", [](const BuiltinCommandHandle& c) { return c.command->description; })
        .def(
            "execute",
            [](const BuiltinCommandHandle& c, const SessionHandle& s, const std::vector<QString>& args) {
                const std::shared_ptr<Command> command = c.command;
                command->execute(s.use(), QStringList(args.begin(), args.end()));
            },
            py::arg("session"), py::arg("args"), release());

    py::exec(MODULE_SOURCE, module.attr("__dict__"));
}

void Lease::check(const char* what) const
{
    if (QThread::currentThread() != m_thread)
        throw std::runtime_error(std::string("this ") + what
                                 + " can only be used from the thread that called the plugin");
    if (!m_alive)
        throw std::runtime_error(std::string("this ") + what
                                 + " is only valid while the call it was handed to runs");
}

QString exception_text(const py::error_already_set& error)
{
    try {
        return py::str(error.value()).cast<QString>();
    } catch (const std::exception&) {
        // An exception whose own str() fails: its type name says enough.
        PyErr_Clear();
        return TextError::message_of(error);
    }
}

Held::~Held()
{
    py::gil_scoped_acquire gil;
    m_object = py::object();
}

py::object make_session_object(CommandSession& session, const std::shared_ptr<Lease>& lease)
{
    return py::cast(SessionHandle{&session, lease});
}

py::object make_registry_object(CommandRegistry& registry, const std::shared_ptr<Lease>& lease)
{
    return py::cast(RegistryHandle{&registry, lease});
}

namespace {

// Why the interpreter cannot run (an empty text while it runs). It is
// started once; a start that failed is not tried again.
struct Interpreter {
    bool tried = false;
    QString failure;
};

} // namespace

QString start_interpreter()
{
    static Interpreter state;
    if (state.tried)
        return state.failure;
    state.tried = true;
    try {
        // No signal handlers of Python's own in a GUI program, and neither
        // the program's folder nor the current folder on the module path.
        // The user's PYTHON* variables still apply.
        PyConfig config;
        PyConfig_InitIsolatedConfig(&config);
        config.isolated = 0;
        config.use_environment = 1;
        config.install_signal_handlers = 0;
        const PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, DIRSCOPE_PYTHON_EXECUTABLE);
        if (PyStatus_Exception(status)) {
            PyConfig_Clear(&config);
            throw std::runtime_error(status.err_msg ? status.err_msg : "cannot prepare the Python interpreter");
        }
        py::initialize_interpreter(&config, 0, nullptr, false);
    } catch (const std::exception& error) {
        state.failure = TextError::message_of(error);
        return state.failure;
    }
    try {
        py::module_::import("quillbarrow_terminal");
    } catch (py::error_already_set& error) {
        state.failure = exception_text(error);
    }
    // The GUI thread gives the interpreter's lock back and takes it for each
    // call, so threads a plug-in starts can run while the program waits.
    PyEval_SaveThread();
    return state.failure;
}

} // namespace python_plugins
