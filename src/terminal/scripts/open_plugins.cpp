#include "terminal/scripts/open_plugins.h"

#include "common/paths.h"
#include "platform/folder_opener.h"
#include "platform/service.h"
#include "platform/user_folders.h"

#include <QStringList>

#include <filesystem>
#include <system_error>

namespace open_plugins_script {

void open_plugins_folder(std::ostream& out)
{
    const QString data_dir = platform::user_data_dir(QString::fromLatin1(APP_AUTHOR), QString::fromLatin1(APP_NAME));
    const QString plugins_dir = paths::join(data_dir, QStringLiteral("plugins"));
    const QStringList folders = {plugins_dir, paths::join(plugins_dir, QStringLiteral("fonts")),
                                 paths::join(plugins_dir, QStringLiteral("themes")),
                                 paths::join(plugins_dir, QStringLiteral("commands"))};

    std::error_code error;
    for (const QString& folder : folders) {
        std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), error);
        if (error)
            break;
    }
    if (error) {
        out << "[ERROR] Could not create directories: " << error.message() << std::endl;
    } else {
        for (const QString& folder : folders)
            out << "[OK] Created/Verified: " << folder.toStdString() << std::endl;
    }

    out << "\nOpening: " << plugins_dir.toStdString() << std::endl;
    if (const std::optional<QString> failure = platform::service<platform::FolderOpener>().open_folder(plugins_dir))
        out << "[ERROR] Could not open folder: " << failure->toStdString() << std::endl;
}

} // namespace open_plugins_script
