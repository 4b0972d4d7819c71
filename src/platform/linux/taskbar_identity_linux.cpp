#include "platform/taskbar_identity.h"

namespace platform {
namespace {

// Linux desktops group windows by their desktop file, not by an identity the
// process sets for itself, so there is nothing to do here.
class LinuxTaskbarIdentity final : public TaskbarIdentity {
public:
    bool set_app_user_model_id(const QString&) override { return false; }
};

} // namespace

TaskbarIdentity& TaskbarIdentity::native()
{
    static LinuxTaskbarIdentity identity;
    return identity;
}

} // namespace platform
