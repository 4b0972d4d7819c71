#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// An error whose message is text. A message may name a file whose name is
// not UTF-8; its text keeps each such byte (common/name_text.h), which the
// conversions of std::string and of Qt turn into "?" or U+FFFD, the name of
// another file. So the message is kept as text, and what() holds its bytes
// by the program's own conversion.
class TextError : public std::runtime_error {
public:
    explicit TextError(const QString& message);

    const QString& message() const { return m_message; }

    // The message of any error: a TextError's own, OUT_OF_MEMORY for
    // std::bad_alloc, else what() read back through the program's own
    // conversion.
    static QString message_of(const std::exception& error);

    // What running out of memory is called wherever it is told.
    static const QString OUT_OF_MEMORY;

private:
    QString m_message;
};
