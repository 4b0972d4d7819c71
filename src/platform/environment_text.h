#pragma once

#include "common/name_text.h"

#include <QByteArray>
#include <QString>

namespace platform {

// The value of the environment variable `name` as text, by the program's
// own conversion of names: a folder list such as PATH gives back the bytes
// of each folder, where Qt's conversion would name another folder. Empty
// when the variable is unset.
inline QString environment_text(const char* name)
{
    return fsops::decode(qgetenv(name));
}

} // namespace platform
