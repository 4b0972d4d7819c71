#pragma once

#include <QString>

namespace platform {

// The operating system the program runs on, by the name commands branch on:
// "Windows", "Linux" or "Darwin" (any other name takes the branch for other
// systems). Tests put another name in place to exercise those branches.
class OperatingSystem {
public:
    virtual ~OperatingSystem() = default;

    virtual QString name() const = 0;

    static OperatingSystem& native();
};

} // namespace platform
