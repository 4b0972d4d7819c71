#include "platform/script_launch.h"

#include <QFileInfo>

namespace platform {

std::optional<QStringList> script_launch_words(const QString& path, const QString& extension)
{
    // A script the user made executable says itself what runs it (its "#!"
    // line). Others go to the interpreter their extension names; batch files
    // need the Windows command processor, which this system does not have.
    const QFileInfo info(path);
    if (info.isFile() && info.isExecutable())
        return QStringList{path};
    if (extension == QLatin1String(".sh"))
        return QStringList{QStringLiteral("sh"), path};
    if (extension == QLatin1String(".ps1"))
        return QStringList{QStringLiteral("pwsh"), QStringLiteral("-NoProfile"), QStringLiteral("-File"), path};
    return std::nullopt;
}

} // namespace platform
