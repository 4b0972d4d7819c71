#include "terminal/commands/http_transfer.h"

#include "services/transfer_failure.h"
#include "terminal/command_session.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <optional>
#include <utility>

namespace http_transfer {
namespace {

QString charset_of(const QString& content_type)
{
    const QStringList parts = content_type.split(QLatin1Char(';'));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0 || part.left(eq).trimmed().toLower() != QLatin1String("charset"))
            continue;
        QString value = part.mid(eq + 1).trimmed();
        while (!value.isEmpty() && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
            value.remove(0, 1);
        while (!value.isEmpty() && (value.endsWith(QLatin1Char('"')) || value.endsWith(QLatin1Char('\''))))
            value.chop(1);
        return value;
    }
    return QString();
}

// `body` in `encoding`, a byte-order mark at its start dropped.
QString decode_as(const QByteArray& body, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(body);
}

QString decode_detected(const QByteArray& body)
{
    static const struct {
        const char* mark;
        qsizetype size;
        QStringConverter::Encoding encoding;
    } marks[] = {
        {"\xEF\xBB\xBF", 3, QStringConverter::Utf8},
        {"\xFF\xFE\0\0", 4, QStringConverter::Utf32LE},
        {"\0\0\xFE\xFF", 4, QStringConverter::Utf32BE},
        {"\xFF\xFE", 2, QStringConverter::Utf16LE},
        {"\xFE\xFF", 2, QStringConverter::Utf16BE},
    };
    for (const auto& mark : marks) {
        if (body.startsWith(QByteArrayView(mark.mark, mark.size)))
            return decode_as(body, mark.encoding);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(body);
}

} // namespace

QString completed_url(const QString& word)
{
    if (word.startsWith(QLatin1String("http")))
        return word;
    return QStringLiteral("http://") + word;
}

QString remote_name(const QString& url)
{
    const QString before_query = url.left(url.indexOf(QLatin1Char('?')));
    const qsizetype cut = std::max(before_query.lastIndexOf(QLatin1Char('/')), before_query.lastIndexOf(QLatin1Char('\\')));
    const QString name = before_query.mid(cut + 1);
    return name.isEmpty() ? QStringLiteral("index.html") : name;
}

QString path_in_folder(const CommandSession& session, const QString& name)
{
    // "./" keeps a leading "~" literal; a name holds no separator, so the
    // path stays inside the folder ("." and ".." name folders, which no
    // download can be written to).
    return session.resolve_path(QStringLiteral("./") + name);
}

QString decode_body(const QByteArray& body, const QString& content_type)
{
    BodyText text(content_type);
    text.add(body);
    return text.take();
}

// A decoder that keeps a character cut between two pieces for the next,
// and ends a body that stops inside one as decoding it whole would.
class BodyText::Decoder : public QStringDecoder {
public:
    explicit Decoder(QStringConverter::Encoding encoding)
        : QStringDecoder(encoding, QStringConverter::Flag::ConvertInitialBom)
        , m_utf8(encoding == QStringConverter::Utf8)
    {
    }
    // The replacements for a character cut off at the end: in UTF-8 one
    // for each of its bytes, otherwise one.
    QString end() const
    {
        if (state.remainingChars <= 0)
            return QString();
        return QString(m_utf8 ? state.remainingChars : 1, QChar(QChar::ReplacementCharacter));
    }

private:
    bool m_utf8;
};

BodyText::BodyText(const QString& content_type)
    : m_charset(charset_of(content_type))
{
    if (m_charset.isEmpty()) {
        if (content_type.contains(QLatin1String("text")))
            m_charset = QStringLiteral("ISO-8859-1");
        else if (content_type.contains(QLatin1String("application/json")))
            m_charset = QStringLiteral("utf-8");
    }
    if (m_charset.isEmpty())
        return;
    const QByteArray name = m_charset.toLatin1();
    if (const std::optional<QStringConverter::Encoding> known = QStringConverter::encodingForName(name.constData()))
        m_decoder = std::make_unique<Decoder>(*known);
    else if (!QStringDecoder(name.constData()).isValid())
        // A charset the client does not know: read the bytes as UTF-8.
        m_decoder = std::make_unique<Decoder>(QStringConverter::Utf8);
}

BodyText::~BodyText() = default;

void BodyText::add(QByteArrayView piece)
{
    if (m_decoder)
        m_text += m_decoder->decode(piece);
    else
        m_bytes += piece;
}

QString BodyText::take()
{
    if (m_decoder) {
        m_text += m_decoder->end();
        return std::move(m_text);
    }
    const QByteArray bytes = std::exchange(m_bytes, QByteArray());
    if (m_charset.isEmpty())
        return decode_detected(bytes);
    QStringDecoder named(m_charset.toLatin1().constData(),
                         QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return named.decode(bytes);
}

Transfer::Transfer(const QString& method, const QString& url, int time_limit_ms)
    : m_manager(std::make_unique<QNetworkAccessManager>())
    , m_time_limit_ms(time_limit_ms)
{
    const QUrl target(url);
    if (!target.isValid())
        throw Failure(QStringLiteral("Invalid URL '") + url + QStringLiteral("': ") + target.errorString());

    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MAX_REDIRECTS);
    // HTTP/1.1 answers carry the reason phrase and the header spellings.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A packed body is undone whole however well it was packed: the
    // client's guard against packed bombs would end a large, very regular
    // answer (a big JSON file) part-way. The body is read in pieces as it
    // arrives: a saved one streams to its file, and curl bounds what it
    // holds to show.
    request.setDecompressedSafetyCheckThreshold(-1);
    if (QSslSocket::supportsSsl()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }

    const QByteArray verb = method.toUpper().toUtf8();
    if (verb == "GET")
        m_reply = m_manager->get(request);
    else if (verb == "HEAD")
        m_reply = m_manager->head(request);
    else
        m_reply = m_manager->sendCustomRequest(request, verb);
    // Only what the caller has not read yet is held in memory.
    m_reply->setReadBufferSize(1 << 20);
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, [this] {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool redirect_followed = status.isValid() && status.toInt() >= 300 && status.toInt() < 400
            && m_reply->hasRawHeader("Location");
        if (status.isValid() && !redirect_followed)
            m_head_seen = true;
    });
    QObject::connect(m_reply, &QNetworkReply::redirected, m_reply, [this] { m_head_seen = false; });
}

Transfer::~Transfer()
{
    if (m_reply) {
        m_reply->disconnect();
        m_reply->abort();
        delete m_reply;
    }
}

void Transfer::wait_until(const std::function<bool()>& ready)
{
    QEventLoop loop;
    bool woken = false;
    bool timed_out = false;
    auto wake = [&] {
        woken = true;
        loop.quit();
    };
    QTimer idle;
    idle.setSingleShot(true);
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        loop.quit();
    });
    const QMetaObject::Connection connections[] = {
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, &loop, wake),
        QObject::connect(m_reply, &QNetworkReply::readyRead, &loop, wake),
        QObject::connect(m_reply, &QNetworkReply::finished, &loop, wake),
        QObject::connect(m_reply, &QNetworkReply::redirected, &loop, wake),
    };
    while (!ready() && !m_reply->isFinished()) {
        woken = false;
        idle.start(m_time_limit_ms);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (timed_out) {
            m_reply->abort();
            for (const QMetaObject::Connection& connection : connections)
                QObject::disconnect(connection);
            throw Failure(QStringLiteral("no answer within ") + QString::number(m_time_limit_ms / 1000.0)
                          + QStringLiteral(" seconds: timed out"));
        }
        if (!woken) {
            // The application is quitting and has ended every loop.
            m_reply->abort();
            for (const QMetaObject::Connection& connection : connections)
                QObject::disconnect(connection);
            throw Failure(QStringLiteral("transfer interrupted"));
        }
    }
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
}

void Transfer::check_transfer_error() const
{
    const QNetworkReply::NetworkError code = m_reply->error();
    if (code == QNetworkReply::NoError)
        return;
    if (transfer_failure::is_status_error(code, m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()))
        return;
    throw Failure(transfer_failure::of_reply(*m_reply));
}

void Transfer::wait_for_answer()
{
    wait_until([this] { return m_head_seen || m_reply->bytesAvailable() > 0; });
    // Once the final answer's head is in, a failure that followed it (even
    // one that arrived together with it) belongs to the body: the caller
    // still gets the head and the bytes that did arrive.
    if (!m_head_seen && m_reply->bytesAvailable() == 0)
        check_transfer_error();
    if (!m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throw Failure(QStringLiteral("the server sent no HTTP answer"));
}

int Transfer::status() const
{
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString Transfer::reason() const
{
    return QString::fromLatin1(m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
}

QString Transfer::final_url() const
{
    return m_reply->url().toString(QUrl::FullyEncoded);
}

QList<HeaderField> Transfer::headers() const
{
    QList<HeaderField> fields;
    for (const QNetworkReply::RawHeaderPair& pair : m_reply->rawHeaderPairs()) {
        const QString name = QString::fromLatin1(pair.first);
        // Qt keeps repeated Set-Cookie fields apart with line feeds.
        QString value = QString::fromLatin1(pair.second);
        value.replace(QLatin1Char('\n'), QStringLiteral(", "));
        auto same = std::find_if(fields.begin(), fields.end(), [&](const HeaderField& field) {
            return field.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (same == fields.end())
            fields.append(HeaderField{name, value});
        else
            same->value += QStringLiteral(", ") + value;
    }
    return fields;
}

QString Transfer::header(const QString& name) const
{
    for (const HeaderField& field : headers()) {
        if (field.name.compare(name, Qt::CaseInsensitive) == 0)
            return field.value;
    }
    return QString();
}

void Transfer::read_pieces(const std::function<void(const QByteArray&)>& sink)
{
    for (;;) {
        while (m_reply->bytesAvailable() > 0) {
            const QByteArray piece = m_reply->read(PIECE_SIZE);
            if (piece.isEmpty())
                break;
            sink(piece);
        }
        if (m_reply->isFinished() && m_reply->bytesAvailable() == 0)
            break;
        wait_until([this] { return m_reply->bytesAvailable() > 0; });
    }
    check_transfer_error();
}

} // namespace http_transfer
