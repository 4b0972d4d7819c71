#pragma once

// What the code that talks to the embedded interpreter shares. Only the
// sources of this folder include it; the rest of the program sees Python
// through python_plugins.h alone.

#include <pybind11/embed.h>

#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

class CommandRegistry;
class CommandSession;

// Types that hold Python objects live in this hidden scope, like pybind11's
// own, so the compiler does not warn about their members' visibility.
#define DIRSCOPE_PYTHON_HIDDEN __attribute__((visibility("hidden")))

namespace pybind11::detail {

// Python str <-> QString through UTF-8. Anything else is not a str: bytes
// and numbers are refused, as Python code expects of a text argument.
template <>
struct type_caster<QString> {
    PYBIND11_TYPE_CASTER(QString, const_name("str"));

    bool load(handle source, bool)
    {
        if (!source || !PyUnicode_Check(source.ptr()))
            return false;
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(source.ptr(), &size);
        if (!data) {
            // Lone surrogates cannot be written as UTF-8.
            PyErr_Clear();
            return false;
        }
        value = QString::fromUtf8(data, size);
        return true;
    }

    static handle cast(const QString& source, return_value_policy, handle)
    {
        const QByteArray utf8 = source.toUtf8();
        return PyUnicode_DecodeUTF8(utf8.constData(), utf8.size(), "replace");
    }
};

} // namespace pybind11::detail

namespace python_plugins {

namespace py = pybind11;

// What the session and the registry lend to plug-in code is good only for
// the call they were handed to (a command's execute, a plug-in's register)
// and only on the thread that made that call. A plug-in that keeps them for
// later, or hands them to a thread of its own, gets a Python error instead
// of reaching a session that may be gone or a widget off its thread.
class Lease {
public:
    static std::shared_ptr<Lease> make() { return std::make_shared<Lease>(); }

    // Raises a Python RuntimeError (through pybind11) when the lease is over
    // or the caller is another thread.
    void check(const char* what) const;
    void end() { m_alive = false; }

private:
    bool m_alive = true;
    QThread* m_thread = QThread::currentThread();
};

// Ends a lease when the call that lent it returns, however it returns.
class LeaseScope {
public:
    explicit LeaseScope(std::shared_ptr<Lease> lease)
        : m_lease(std::move(lease))
    {
    }
    ~LeaseScope() { m_lease->end(); }
    const std::shared_ptr<Lease>& lease() const { return m_lease; }

    LeaseScope(const LeaseScope&) = delete;
    LeaseScope& operator=(const LeaseScope&) = delete;

private:
    std::shared_ptr<Lease> m_lease;
};

// Starts the embedded interpreter the first time it is called. Returns why
// it cannot run, or an empty text when it runs. The calling thread does not
// hold the interpreter's lock afterwards: take it with gil_scoped_acquire.
QString start_interpreter();

// The message text of a Python exception, as str() gives it.
QString exception_text(const py::error_already_set& error);

// A Python object kept by C++ code that may drop it at any time: it takes
// the interpreter's lock to let go of it.
class DIRSCOPE_PYTHON_HIDDEN Held {
public:
    explicit Held(py::object object)
        : m_object(std::move(object))
    {
    }
    ~Held();
    const py::object& get() const { return m_object; }

    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    py::object m_object;
};

// The session and registry objects that plug-in code receives.
py::object make_session_object(CommandSession& session, const std::shared_ptr<Lease>& lease);
py::object make_registry_object(CommandRegistry& registry, const std::shared_ptr<Lease>& lease);

} // namespace python_plugins
