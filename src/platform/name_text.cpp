#include "common/name_text.h"

#include <QFile>
#include <QUrl>

namespace fsops {

namespace {

constexpr char16_t FIRST_KEPT_BYTE = 0xDC80;
constexpr char16_t LAST_KEPT_BYTE = 0xDCFF;

// The length of the valid UTF-8 sequence that starts `bytes` (`size` of
// them left), or 0 when none does: a stray or missing continuation byte, an
// overlong form, a surrogate, or a code point past U+10FFFF.
qsizetype utf8_sequence_length(const unsigned char* bytes, qsizetype size)
{
    const unsigned char lead = bytes[0];
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (size < length || bytes[1] < low || bytes[1] > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (bytes[i] < 0x80 || bytes[i] > 0xBF)
            return 0;
    }
    return length;
}

bool is_kept_byte(const QChar* text, qsizetype at)
{
    const char16_t unit = text[at].unicode();
    // A low surrogate after a high one is half of a pair, not a kept byte.
    return unit >= FIRST_KEPT_BYTE && unit <= LAST_KEPT_BYTE && !(at > 0 && text[at - 1].isHighSurrogate());
}

bool in_kept_range(char16_t unit)
{
    return char16_t(unit - FIRST_KEPT_BYTE) <= char16_t(LAST_KEPT_BYTE - FIRST_KEPT_BYTE);
}

// The first kept byte of `text` at or after `from`; `size` when none is.
// Long texts (a redirection's whole output) hold none almost always, so the
// units are looked at a block at a time, without a branch in the block.
qsizetype next_kept_byte(const QChar* text, qsizetype from, qsizetype size)
{
    constexpr qsizetype BLOCK = 64;
    const auto* units = reinterpret_cast<const char16_t*>(text);
    qsizetype at = from;
    for (; at + BLOCK <= size; at += BLOCK) {
        unsigned hits = 0; // a bool would keep the compiler from vectorising
        for (qsizetype i = 0; i < BLOCK; ++i)
            hits |= unsigned(in_kept_range(units[at + i]));
        if (hits != 0)
            break;
    }
    for (; at < size; ++at) {
        if (in_kept_range(units[at]) && is_kept_byte(text, at))
            return at;
    }
    return size;
}

} // namespace

QString decode(const QByteArray& path)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(path.constData());
    const qsizetype size = path.size();
    QString text;
    qsizetype run_start = 0; // of the valid UTF-8 not yet appended
    qsizetype at = 0;
    while (at < size) {
        const qsizetype length = utf8_sequence_length(bytes + at, size - at);
        if (length > 0) {
            at += length;
            continue;
        }
        if (text.isNull())
            text.reserve(size);
        text.append(QString::fromUtf8(path.constData() + run_start, at - run_start));
        text.append(QChar(char16_t(0xDC00 + bytes[at])));
        run_start = ++at;
    }
    if (run_start == 0)
        return QString::fromUtf8(path);
    text.append(QString::fromUtf8(path.constData() + run_start, size - run_start));
    return text;
}

NameHoldsNul::NameHoldsNul(const QString& text)
    : std::invalid_argument(reason().toStdString())
    , m_text(text)
{
}

QString NameHoldsNul::reason()
{
    return QStringLiteral("the name holds a NUL character, which no file name can hold");
}

QByteArray encode(QStringView path)
{
    if (path.contains(QChar(u'\0')))
        throw NameHoldsNul(path.toString());
    return encode_text(path);
}

QByteArray encode_text(QStringView path)
{
    // Qt's own conversion of file names (QFile::encodeName), for every text
    // without a kept byte.
    const QChar* text = path.data();
    const qsizetype size = path.size();
    QByteArray bytes;
    qsizetype run_start = 0; // of the text not yet written
    for (qsizetype at = next_kept_byte(text, 0, size); at < size; at = next_kept_byte(text, at + 1, size)) {
        bytes.append(path.sliced(run_start, at - run_start).toLocal8Bit());
        bytes.append(char(text[at].unicode() - 0xDC00));
        run_start = at + 1;
    }
    if (run_start == 0)
        return path.toLocal8Bit();
    bytes.append(path.sliced(run_start).toLocal8Bit());
    return bytes;
}

bool holds_kept_bytes(const QString& path)
{
    return next_kept_byte(path.constData(), 0, path.size()) < path.size();
}

QUrl file_url(const QString& path)
{
    // Qt's own form, for every name it can carry, stays the one in use.
    if (!holds_kept_bytes(path))
        return QUrl::fromLocalFile(path);
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + encode_text(path).toPercentEncoding("/"), QUrl::StrictMode);
}

QString url_path(const QUrl& url)
{
    // The encoded form still has every byte as it came; Qt's decoded one
    // has none that is not UTF-8.
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString host = url.host();
    if (!host.isEmpty())
        bytes.prepend(QByteArrayLiteral("//") + host.toUtf8());
    QString path = decode(bytes);
    if (bytes.contains('\0'))
        throw NameHoldsNul(path);
    return path;
}

QString shown(const QString& path)
{
    // Most paths hold no kept byte: they are looked through once and shared.
    const QChar* units = path.constData();
    const qsizetype size = path.size();
    QString text = path;
    for (qsizetype at = 0; at < size; ++at) {
        const char16_t unit = units[at].unicode();
        if (unit >= FIRST_KEPT_BYTE && unit <= LAST_KEPT_BYTE && is_kept_byte(units, at))
            text[at] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace fsops
