/*
 * Loading runs a Python file through importlib and returns an outcome with a closure; calling that
 * closure later runs the module's register function against one registry. Loading comes first
 * because it starts the interpreter, and each step then takes the interpreter's lock for itself.
 * Python errors are turned into text before they leave.
 */
#include "terminal/python/python_plugins.h"

#include "platform/text_error.h"
#include "terminal/python/python_support.h"

#include <stdexcept>

namespace python_plugins {
namespace {

void call_register(const Held& function, CommandRegistry& registry)
{
    py::gil_scoped_acquire gil;
    LeaseScope lease(Lease::make());
    QString failure;
    try {
        function.get()(make_registry_object(registry, lease.lease()));
        return;
    } catch (py::error_already_set& error) {
        // Only the text leaves the handler, so the Python exception is gone before the C++ one is
        // thrown.
        failure = exception_text(error);
    }
    throw TextError(failure);
}

} // namespace

LoadResult load_module(const QString& module_name, const QString& path)
{
    LoadResult result;
    const QString failure = start_interpreter();
    if (!failure.isEmpty()) {
        result.error = failure;
        return result;
    }

    py::gil_scoped_acquire gil;
    try {
        const py::module_ util = py::module_::import("importlib.util");
        const py::object spec = util.attr("spec_from_file_location")(module_name, path);
        // importlib picks a loader by file suffix, so a path like "notes.txt" gives None and none
        // of its code runs.
        if (spec.is_none() || spec.attr("loader").is_none()) {
            result.outcome = LoadResult::Outcome::NotAModule;
            return result;
        }
        const py::object module = util.attr("module_from_spec")(spec);
        spec.attr("loader").attr("exec_module")(module);
        // The module's top-level code has already run here, so its side effects remain even when
        // the outcome is NoRegister.
        if (!py::hasattr(module, "register")) {
            result.outcome = LoadResult::Outcome::NoRegister;
            return result;
        }
        // The module stays alive with its register function for as long as
        // any session may still be set up.
        auto function = std::make_shared<Held>(module.attr("register"));
        // std::function needs a copyable closure and Held cannot be copied, so copies share both
        // objects.
        auto keep_module = std::make_shared<Held>(module);
        result.register_fn = [function, keep_module](CommandRegistry& registry) { call_register(*function, registry); };
        result.outcome = LoadResult::Outcome::Loaded;
        return result;
    } catch (py::error_already_set& error) {
        result.error = exception_text(error);
    } catch (const std::exception& error) {
        result.error = TextError::message_of(error);
    }
    result.outcome = LoadResult::Outcome::Failed;
    return result;
}

} // namespace python_plugins
