#pragma once

#include <QString>

#include <functional>

class CommandRegistry;

// Python command plug-ins: modules run by the interpreter embedded in the
// program, whose module-level `register` adds commands to a session's
// registry. The interpreter starts the first time a module is loaded and
// runs until the program ends; all Python code runs on the GUI thread's
// calls (plug-in threads may run beside it while it waits).
namespace python_plugins {

struct LoadResult {
    enum class Outcome {
        // The module ran and has `register`.
        Loaded,
        // The module ran but has no `register`.
        NoRegister,
        // The file is nothing the interpreter can load as a module.
        NotAModule,
        // Reading, compiling or running the module failed (see error).
        Failed,
    };
    Outcome outcome = Outcome::Failed;
    // Calls the module's `register` with a registry; a Python error it
    // raises comes out as a std::runtime_error with the error's text.
    std::function<void(CommandRegistry&)> register_fn;
    QString error;
};

// Runs the file at `path` once as a fresh module named `module_name`,
// without entering it in the interpreter's module table.
LoadResult load_module(const QString& module_name, const QString& path);

} // namespace python_plugins
