#pragma once

#include "platform/text_error.h"

namespace platform {

// A failure of a platform service, with a text meant for logs and, where a
// caller says so, for the user.
class Error : public TextError {
public:
    using TextError::TextError;
    const QString& text() const { return message(); }
};

} // namespace platform
