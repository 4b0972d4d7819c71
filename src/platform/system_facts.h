#pragma once

#include "platform/text_error.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace platform {

// The space of the volume that holds a path, in bytes.
struct VolumeSpace {
    qint64 total = 0;
    qint64 used = 0;
    qint64 free = 0;
};

// A fact the system could not give; what() is its description.
class FactError : public TextError {
public:
    using TextError::TextError;
    const QString& description() const { return message(); }
};

// Facts about the machine that the system commands report and that each
// operating system gives in its own way. Calls that cannot answer throw
// FactError.
class SystemFacts {
public:
    virtual ~SystemFacts() = default;

    // Milliseconds since the system was started.
    virtual quint64 milliseconds_since_boot() const = 0;

    // The drive letters in use, bit 0 for "A"; nothing on a system that has
    // no drive letters.
    virtual std::optional<quint32> logical_drive_mask() const = 0;

    // Total, used and free bytes of the volume that holds the file whose
    // path has the bytes `path` (a name need not be UTF-8).
    virtual VolumeSpace volume_space(const QByteArray& path) const = 0;

    // The login name of the user the program runs as.
    virtual QString login_name() const = 0;

    static SystemFacts& native();
};

} // namespace platform
