#include "common/name_text.h"
#include "platform/clean_start.h"
#include "platform/folder_opener.h"
#include "platform/qt_file_names.h"

#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>

namespace platform {
namespace {

bool is_folder(const QString& path)
{
    // Text that holds a NUL names no folder.
    if (path.contains(QChar(u'\0')))
        return false;
    struct stat st {};
    return ::stat(fsops::encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The word that names `path` to xdg-open: the path itself, or, when Qt would
// hand another name's bytes to the program, its "file:" URL, which carries
// each byte of the name.
QString opener_word(const QString& path)
{
    if (qt_reaches(path))
        return path;
    return fsops::file_url(path).toString(QUrl::FullyEncoded);
}

// The freedesktop way: xdg-open hands the folder to the desktop's file
// manager. It needs no window of our own, so a tool without a display can
// use it too.
class XdgFolderOpener final : public FolderOpener {
public:
    std::optional<QString> open_folder(const QString& path) const override
    {
        if (!is_folder(path))
            return QStringLiteral("No such folder: '") + path + QLatin1Char('\'');
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty())
            return QStringLiteral("xdg-open was not found on PATH");
        if (clean_start::start_detached(opener, {opener_word(path)}))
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
