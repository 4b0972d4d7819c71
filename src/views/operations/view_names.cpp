/*
 * Guards the views against paths they cannot hold and words the notices about them. can_hold is
 * the single test, and require_held turns its refusal into the error that not_held builds.
 * Counting unshown entries goes around Qt's model and reads the folder itself, since the model
 * leaves those names out.
 */
#include "views/operations/view_names.h"

#include "common/name_text.h"
#include "common/open_folder.h"
#include "common/text_decoding.h"
#include "platform/qt_file_names.h"

namespace view_names {

bool can_hold(const QString& path)
{
    return platform::qt_reaches(path);
}

fsops::Error not_held(const QString& path)
{
    // Tested first, because the text below would blame the encoding for a path whose trouble is
    // the NUL.
    if (path.contains(QChar(u'\0')))
        return fsops::Error(EINVAL, fsops::NameHoldsNul::reason(), path);
    return fsops::Error(EILSEQ, QStringLiteral("A name that is not UTF-8, which the views do not show"),
                        fsops::shown(path));
}

void require_held(const QString& path)
{
    if (!can_hold(path))
        throw not_held(path);
}

QString cannot_show(const QString& folder)
{
    if (folder.contains(QChar(u'\0')))
        return QStringLiteral("Cannot show ") + folder + QStringLiteral(": ") + fsops::NameHoldsNul::reason()
            + QLatin1Char('.');
    return QStringLiteral("Cannot show ") + fsops::shown(folder)
        + QStringLiteral(": a name in it is not UTF-8, and the views show only UTF-8 names (the terminal shows all).");
}

qsizetype unshown_count(const QString& folder)
{
    const std::optional<fsops::OpenFolder> open = fsops::OpenFolder::try_open(folder);
    if (!open)
        return 0;
    // A failure part way is not passed on: the count then covers the entries that could be read.
    int failure = 0;
    qsizetype count = 0;
    for (const fsops::FolderEntry& entry : open->entries(&failure)) {
        // Tests the name's raw bytes as listed, before any conversion to text.
        if (!text::is_valid_utf8(entry.name))
            ++count;
    }
    return count;
}

QString unshown_notice(qsizetype count)
{
    if (count == 1)
        return QStringLiteral("1 item here is not shown: its name is not UTF-8 (the terminal shows it).");
    return QString::number(count)
        + QStringLiteral(" items here are not shown: their names are not UTF-8 (the terminal shows them).");
}

QString local_path(const QUrl& url)
{
    // The URL's kind is tested first, so a web address gives an empty text and never reaches
    // url_path.
    return url.isLocalFile() ? fsops::url_path(url) : QString();
}

} // namespace view_names
