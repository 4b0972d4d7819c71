/*
 * Creates the plug-in folder and its subfolders, then asks the platform's folder opener to show
 * the top one, writing progress and errors to the caller's stream. A folder that cannot be created
 * does not end the run: opening is still tried, since the plug-in folder itself may exist.
 */
#include "terminal/scripts/open_plugins.h"

#include "common/file_ops.h"
#include "common/name_text.h"
#include "common/paths.h"
#include "platform/folder_opener.h"
#include "platform/service.h"
#include "platform/user_folders.h"

#include <QStringList>

namespace open_plugins_script {
namespace {

// A name as its bytes: a folder whose name is not UTF-8 is printed as
// itself.
std::string bytes_of(const QString& text)
{
    return fsops::encode_text(text).toStdString();
}

} // namespace

void open_plugins_folder(std::ostream& out)
{
    const QString data_dir = platform::user_data_dir(QString::fromLatin1(APP_AUTHOR), QString::fromLatin1(APP_NAME));
    const QString plugins_dir = paths::join(data_dir, QStringLiteral("plugins"));
    const QStringList folders = {plugins_dir, paths::join(plugins_dir, QStringLiteral("fonts")),
                                 paths::join(plugins_dir, QStringLiteral("themes")),
                                 paths::join(plugins_dir, QStringLiteral("commands"))};

    try {
        for (const QString& folder : folders)
            fsops::make_dirs(folder);
        // Reporting waits until every folder is made: if the third fails, the first two stay on
        // disk but get no [OK] line.
        for (const QString& folder : folders)
            out << "[OK] Created/Verified: " << bytes_of(folder) << std::endl;
    } catch (const fsops::Error& error) {
        out << "[ERROR] Could not create directories: " << bytes_of(error.message()) << std::endl;
    }

    out << "\nOpening: " << bytes_of(plugins_dir) << std::endl;
    // A returned value is the reason for failure; an empty optional means nothing more is printed.
    if (const std::optional<QString> failure = platform::service<platform::FolderOpener>().open_folder(plugins_dir))
        out << "[ERROR] Could not open folder: " << bytes_of(*failure) << std::endl;
}

} // namespace open_plugins_script
