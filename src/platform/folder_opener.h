#pragma once

#include <QString>
#include <QUrl>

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

// Hands `url` (a local file's, a folder's or a web address) to the
// desktop's opener, as QDesktopServices::openUrl does, but with the opener
// found along PATH by its bytes and started by the path found, as the
// folder opener's is. Nothing when the opener was asked, else why not.
std::optional<QString> open_url(const QUrl& url);

} // namespace platform
