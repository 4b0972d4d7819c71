#pragma once

#include <QString>

#include <optional>

namespace platform {

// Shows a folder in the desktop's file manager, as the system's default
// action for a folder does.
class FolderOpener {
public:
    virtual ~FolderOpener() = default;

    // Nothing when the file manager was asked to show `path`, else why not.
    virtual std::optional<QString> open_folder(const QString& path) const = 0;

    static FolderOpener& native();
};

} // namespace platform
