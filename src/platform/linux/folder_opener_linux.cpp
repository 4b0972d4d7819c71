#include "platform/folder_opener.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace platform {
namespace {

// The freedesktop way: xdg-open hands the folder to the desktop's file
// manager. It needs no window of our own, so a tool without a display can
// use it too.
class XdgFolderOpener final : public FolderOpener {
public:
    std::optional<QString> open_folder(const QString& path) const override
    {
        if (!QFileInfo(path).isDir())
            return QStringLiteral("No such folder: '") + path + QLatin1Char('\'');
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty())
            return QStringLiteral("xdg-open was not found on PATH");
        if (!QProcess::startDetached(opener, {path}))
            return QStringLiteral("xdg-open could not be started");
        return std::nullopt;
    }
};

} // namespace

FolderOpener& FolderOpener::native()
{
    static XdgFolderOpener opener;
    return opener;
}

} // namespace platform
