#pragma once

#include <QString>

namespace platform {

// Groups the program's windows under one identity in the desktop's task bar.
class TaskbarIdentity {
public:
    virtual ~TaskbarIdentity() = default;

    // Returns whether the identity was set. Desktops without such an
    // identity accept the call and return false.
    virtual bool set_app_user_model_id(const QString& id) = 0;

    static TaskbarIdentity& native();
};

} // namespace platform
