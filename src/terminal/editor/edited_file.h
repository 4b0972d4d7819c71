#pragma once

#include "common/text_decoding.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A text file as the editor holds it, and the way its edited text goes back
// to disk keeping the file's own line ends.
namespace edited_file {

struct FileText {
    // The bytes as read.
    QByteArray bytes;
    // The decoded text with every line end ("\r\n", "\r", "\n") as "\n".
    QString content;
    // How each line of `content` ended: one entry per line, the last one
    // (the text after the final "\n") always None.
    QList<text::LineEnd> ends;
    // Decoding replaced bytes that are not UTF-8 with U+FFFD.
    bool lossy = false;
};

FileText from_bytes(const QByteArray& bytes);

// The bytes of `content` (lines separated by "\n") as the file's UTF-8
// text. Each line keeps the line end of the line it stands for in
// `original`: unchanged lines their own, a changed line that of the line it
// replaced, a new line the file's usual one (the native one for a file
// without line ends). Whether the text ends with a line end is the text's
// own matter: it shows as an empty last line.
QByteArray to_bytes(const QString& content, const FileText& original);

} // namespace edited_file
