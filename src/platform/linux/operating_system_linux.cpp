/*
 * Answers which system the program runs on with the fixed name "Linux", through one shared object.
 */
#include "platform/operating_system.h"

namespace platform {
namespace {

class LinuxSystem final : public OperatingSystem {
public:
    QString name() const override { return QStringLiteral("Linux"); }
};

} // namespace

OperatingSystem& OperatingSystem::native()
{
    static LinuxSystem system;
    return system;
}

} // namespace platform
