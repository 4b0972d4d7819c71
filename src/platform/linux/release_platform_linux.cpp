/*
 * Fills both fields of the release platform with "linux".
 */
#include "platform/release_platform.h"

namespace platform {

ReleasePlatform release_platform()
{
    return {QStringLiteral("linux"), QStringLiteral("linux")};
}

} // namespace platform
