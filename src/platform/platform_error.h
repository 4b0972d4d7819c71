#pragma once

#include <QString>

#include <stdexcept>

namespace platform {

// A failure of a platform service, with a text meant for logs and, where a
// caller says so, for the user.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }

    const QString& text() const { return m_text; }

private:
    QString m_text;
};

} // namespace platform
