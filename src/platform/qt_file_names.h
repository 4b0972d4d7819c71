#pragma once

#include <QFile>
#include <QString>

namespace platform {

// True when Qt's own conversion of file names (QFile::encodeName, which
// QFile, QFileInfo, QDir and QProcess use) reaches the file `path` names.
// The text form of a name that is not UTF-8 holds bytes that conversion
// changes (see common/name_text.h): it would reach another file. So does
// text that holds a NUL, which names no file: QFile opens the file named by
// the part before it.
inline bool qt_reaches(const QString& path)
{
    return !path.contains(QChar(u'\0')) && QFile::decodeName(QFile::encodeName(path)) == path;
}

} // namespace platform
