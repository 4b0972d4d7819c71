#pragma once

// What the code that talks to the embedded interpreter shares. Only the
// sources of this folder include it; the rest of the program sees Python
// through python_plugins.h alone.

#include <pybind11/embed.h>

#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <string>

class CommandRegistry;
class CommandSession;

// Types that hold Python objects live in this hidden scope, like pybind11's
// own, so the compiler does not warn about their members' visibility.
#define DIRSCOPE_PYTHON_HIDDEN __attribute__((visibility("hidden")))

namespace pybind11::detail {

// Python str <-> QString, code point for code point. Anything else is not a
// str: bytes and numbers are refused, as Python code expects of a text
// argument. A byte kept from a name that is not UTF-8 (a lone surrogate
// U+DC80..U+DCFF) is the code point Python itself uses for such a byte
// (its "surrogateescape"), so a name goes on to os.open and comes back as
// its own bytes.
template <>
struct type_caster<QString> {
    PYBIND11_TYPE_CASTER(QString, const_name("str"));

    bool load(handle source, bool)
    {
        if (!source || !PyUnicode_Check(source.ptr()))
            return false;
        const Py_ssize_t length = PyUnicode_GetLength(source.ptr());
        if (length < 0) {
            PyErr_Clear();
            return false;
        }
        value.clear();
        value.reserve(length);
        for (Py_ssize_t i = 0; i < length; ++i) {
            const char32_t code = char32_t(PyUnicode_ReadChar(source.ptr(), i));
            if (QChar::requiresSurrogates(code)) {
                value.append(QChar(QChar::highSurrogate(code)));
                value.append(QChar(QChar::lowSurrogate(code)));
            } else {
                value.append(QChar(char16_t(code)));
            }
        }
        return true;
    }

    static handle cast(const QString& source, return_value_policy, handle)
    {
        std::u32string codes;
        codes.reserve(std::size_t(source.size()));
        for (qsizetype i = 0; i < source.size(); ++i) {
            const QChar unit = source.at(i);
            if (unit.isHighSurrogate() && i + 1 < source.size() && source.at(i + 1).isLowSurrogate()) {
                codes.push_back(QChar::surrogateToUcs4(unit, source.at(i + 1)));
                ++i;
            } else {
                codes.push_back(unit.unicode());
            }
        }
        return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, codes.data(), Py_ssize_t(codes.size()));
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
