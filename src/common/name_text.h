#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <stdexcept>

class QUrl;

// A file name on Linux is bytes, not text: a name written on an older
// system, or taken from an old archive, may hold bytes that are not UTF-8.
// The program keeps names and paths as text, so the text form of a name
// must give back the very same bytes: each byte that is not part of valid
// UTF-8 is kept as a lone surrogate U+DC80..U+DCFF, which no valid UTF-8
// can produce. Two names never share one text, and a name turned into text
// and back reaches the file it came from.
namespace fsops {

// The text form of a name or path as the file system holds it.
QString decode(const QByteArray& path);

// A name never holds a NUL: the system reads a name up to its first NUL, so
// the bytes of text that holds U+0000 would name the file the part before it
// names. encode refuses such text with this error, before anything is
// looked up.
class NameHoldsNul : public std::invalid_argument {
public:
    explicit NameHoldsNul(const QString& text);
    // The text refused.
    const QString& text() const { return m_text; }
    // Why, as a command says it: "the name holds a NUL character, which no
    // file name can hold".
    static QString reason();

private:
    QString m_text;
};

// The bytes of a text form: exactly those `decode` was given. Other text
// is written as UTF-8. Throws NameHoldsNul for text that holds U+0000.
QByteArray encode(QStringView path);

// The bytes of text that is written, not used as a name (a file's
// contents): as `encode` gives them, a NUL kept as one.
QByteArray encode_text(QStringView text);

// A text form as it is shown: each byte kept from a name that is not UTF-8
// becomes U+FFFD.
QString shown(const QString& path);

// True when `path` holds a byte kept from a name that is not UTF-8. Qt's own
// conversions (QFile, QDir, QUrl, QSettings, QProcess) would turn it into
// another name.
bool holds_kept_bytes(const QString& path);

// The "file:" URL of `path`, its bytes percent-encoded, so that a kept byte
// travels as itself ("%E9"), as other programs write such a name.
QUrl file_url(const QString& path);

// The path a local file URL names: its percent-decoded bytes, as text. Not
// for URLs of other schemes. Throws NameHoldsNul for a URL whose path holds
// "%00".
QString url_path(const QUrl& url);

} // namespace fsops
