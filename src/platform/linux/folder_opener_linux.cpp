#include "common/name_text.h"
#include "platform/clean_start.h"
#include "platform/command_processor.h"
#include "platform/environment_text.h"
#include "platform/folder_opener.h"
#include "platform/service.h"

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

// The word that names `path` to xdg-open: the path itself, or, for a name
// that is not UTF-8, its "file:" URL, which carries each byte of the name:
// the desktop's programs behind xdg-open may read their arguments as text,
// which would name another file.
QString opener_word(const QString& path)
{
    if (!fsops::holds_kept_bytes(path))
        return path;
    return fsops::file_url(path).toString(QUrl::FullyEncoded);
}

// Hands `word` to xdg-open, found along PATH by its bytes, which hands it on
// to the desktop's program for it. xdg-open needs no window of our own, so a
// tool without a display can use it too.
std::optional<QString> start_opener(const QString& word)
{
    const std::optional<QString> opener =
        service<ProgramLookup>().find_program(QStringLiteral("xdg-open"), environment_text("PATH"));
    if (!opener)
        return QStringLiteral("xdg-open was not found on PATH");
    if (clean_start::start_detached(*opener, {word}))
        return QStringLiteral("xdg-open could not be started");
    return std::nullopt;
}

// The freedesktop way: xdg-open hands the folder to the desktop's file
// manager.
class XdgFolderOpener final : public FolderOpener {
public:
    std::optional<QString> open_folder(const QString& path) const override
    {
        if (!is_folder(path))
            return QStringLiteral("No such folder: '") + path + QLatin1Char('\'');
        return start_opener(opener_word(path));
    }
};

} // namespace

FolderOpener& FolderOpener::native()
{
    static XdgFolderOpener opener;
    return opener;
}

std::optional<QString> open_url(const QUrl& url)
{
    if (!url.isLocalFile())
        return start_opener(url.toString(QUrl::FullyEncoded));
    try {
        return start_opener(opener_word(fsops::url_path(url)));
    } catch (const fsops::NameHoldsNul&) {
        return fsops::NameHoldsNul::reason();
    }
}

} // namespace platform
