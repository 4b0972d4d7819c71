#pragma once

#include "platform/text_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class CommandSession;
class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// What curl and wget share: one HTTP request made on the GUI thread, waited
// for in a local event loop that leaves user input for later, and the rules
// for URLs and the file names taken from them.
namespace http_transfer {

// How long any one wait on the network may last: connecting, the answer's
// head, and every piece of the body.
inline constexpr int NETWORK_TIME_LIMIT_MS = 30000;
// The body is handed over in pieces of at most this many bytes.
inline constexpr qint64 PIECE_SIZE = 8192;
// Redirects followed before the transfer fails.
inline constexpr int MAX_REDIRECTS = 30;

// The transfer failed; the text says why.
class Failure : public TextError {
public:
    using TextError::TextError;
    const QString& description() const { return message(); }
};

struct HeaderField {
    QString name;
    QString value;
};

// `word` with "http://" in front unless it already begins with "http".
QString completed_url(const QString& word);

// The name a download of `url` is saved under: the text after the last "/"
// or "\" of the URL cut at its first "?", "index.html" when that is empty.
QString remote_name(const QString& url);

// Where a name taken from a URL is written: inside the session's folder,
// whatever the name looks like ("~" is not the home folder here).
QString path_in_folder(const CommandSession& session, const QString& name);

// The body's text: in the charset the content type names; without one in
// ISO-8859-1 for a "text" type and UTF-8 for "application/json"; otherwise
// in the encoding its bytes show (a byte-order mark, else UTF-8 when they
// are valid UTF-8, else ISO-8859-1). Bytes that do not decode become
// U+FFFD.
QString decode_body(const QByteArray& body, const QString& content_type);

// The text of a body that arrives in pieces, decoded as decode_body decodes
// the whole: as each piece comes where the encoding is one the client
// knows itself (UTF-8, UTF-16, UTF-32, Latin-1), so that only the text is
// held, not the bytes too; otherwise from the bytes once all are in.
class BodyText {
public:
    explicit BodyText(const QString& content_type);
    ~BodyText();
    BodyText(const BodyText&) = delete;
    BodyText& operator=(const BodyText&) = delete;

    void add(QByteArrayView piece);
    // The whole text; the body is over.
    QString take();

private:
    class Decoder;
    std::unique_ptr<Decoder> m_decoder;
    // The charset the body names or is taken to be in; empty when its
    // bytes are to tell.
    QString m_charset;
    QByteArray m_bytes;
    QString m_text;
};

// One request. Redirects are followed (http and https only, never from
// https down to http), TLS certificates and host names are verified, and
// the client undoes any content encoding the server declared.
class Transfer {
public:
    // `method` is sent in upper case.
    Transfer(const QString& method, const QString& url, int time_limit_ms = NETWORK_TIME_LIMIT_MS);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Sends the request and returns once the final answer's status line and
    // header fields have arrived. Throws Failure.
    void wait_for_answer();

    int status() const;
    QString reason() const;
    // The URL of the final answer, after redirects.
    QString final_url() const;
    // One entry per field name (compared without case), the values of a
    // repeated field joined with ", ".
    QList<HeaderField> headers() const;
    // The value of a field named in any case, or an empty text.
    QString header(const QString& name) const;

    // Hands the body to `sink` in pieces of at most PIECE_SIZE bytes as they
    // arrive, and returns when the whole body has arrived. Throws Failure;
    // an exception `sink` throws ends the transfer and passes on.
    void read_pieces(const std::function<void(const QByteArray&)>& sink);

private:
    // Runs the local loop until `ready` holds; throws Failure on a time-out
    // or when the application ends every loop.
    void wait_until(const std::function<bool()>& ready);
    // Throws Failure when the transfer itself failed (not for an answer
    // whose status reports an error).
    void check_transfer_error() const;

    std::unique_ptr<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
    int m_time_limit_ms;
    bool m_head_seen = false;
};

} // namespace http_transfer
