#include "common/name_text.h"
#include "platform/script_launch.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A regular file this user may run, reached by its own bytes: the plug-in
// folder's name need not be UTF-8.
bool is_executable_file(const QString& path)
{
    // Text that holds a NUL names no file.
    if (path.contains(QChar(u'\0')))
        return false;
    const QByteArray bytes = fsops::encode(path);
    struct stat st {};
    return ::stat(bytes.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(bytes.constData(), X_OK) == 0;
}

} // namespace

std::optional<QStringList> script_launch_words(const QString& path, const QString& extension)
{
    // A script the user made executable says itself what runs it (its "#!"
    // line). Others go to the interpreter their extension names; batch files
    // need the Windows command processor, which this system does not have.
    if (is_executable_file(path))
        return QStringList{path};
    if (extension == QLatin1String(".sh"))
        return QStringList{QStringLiteral("sh"), path};
    if (extension == QLatin1String(".ps1"))
        return QStringList{QStringLiteral("pwsh"), QStringLiteral("-NoProfile"), QStringLiteral("-File"), path};
    return std::nullopt;
}

} // namespace platform
