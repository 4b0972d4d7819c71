#include "services/assistant/quillbarrow_client.h"

#include "common/compact_json.h"
#include "common/log.h"
#include "platform/text_error.h"
#include "services/blocking_reply.h"
#include "services/transfer_failure.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRecursiveMutex>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <utility>

namespace assistant_detail {

// What the client shares with its channel's thread. The channel holds it
// too, so a thread that outlives its client still finds it.
struct ClientState {
    std::atomic<bool> running{false};
    std::atomic<bool> connected{false};

    QMutex queue_mutex;
    std::deque<QJsonValue> send_queue;

    // Held while a hook or the callback runs, so that dropping them waits
    // for a call in progress.
    QRecursiveMutex hook_mutex;
    std::function<void()> on_connect;
    std::function<void()> on_disconnect;
    std::function<void(const QJsonValue&)> callback;

    // Fixed once the channel starts.
    QString uri;
    bool secure = true;
    QuillbarrowClient::Timing timing;
    std::function<void(const QString&)> printer;
    QString prefix;

    void print(const QString& text) const { printer(prefix + text); }
};

} // namespace assistant_detail

namespace {

using assistant_detail::ClientState;

const QString HEARTBEAT = QStringLiteral("{\"type\": \"heartbeat\"}");

void print_to_stdout(const QString& line)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    std::cout << line.toStdString() << std::endl;
}

// Any JSON document, a bare number, text or literal included; the reason
// when `data` is not one.
std::optional<QJsonValue> parse_json(const QByteArray& data, QString* reason)
{
    // Qt reads only arrays and objects at the top level; inside an array
    // any value stands, and a second value makes the array longer.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + data + "]", &error);
    if (error.error == QJsonParseError::NoError && document.isArray() && document.array().size() == 1)
        return document.array().first();
    *reason = error.error == QJsonParseError::NoError
        ? QStringLiteral("Expecting one JSON value")
        : error.errorString() + QStringLiteral(" at offset ") + QString::number(std::max(0, error.offset - 1));
    return std::nullopt;
}

} // namespace

namespace assistant_detail {

// The WebSocket channel. It lives on the client's thread and does all its
// work there, driven by that thread's event loop: connecting, the heartbeat
// and sender turns, receiving, and the waits between attempts.
class Channel : public QObject {
public:
    explicit Channel(std::shared_ptr<ClientState> state)
        : m_state(std::move(state))
        , m_heartbeat(new QTimer(this))
        , m_sender(new QTimer(this))
        , m_retry(new QTimer(this))
        , m_open_timer(new QTimer(this))
    {
        m_retry->setSingleShot(true);
        m_open_timer->setSingleShot(true);
        connect(m_heartbeat, &QTimer::timeout, this, [this] { heartbeat_turn(); });
        connect(m_sender, &QTimer::timeout, this, [this] { sender_turn(); });
        connect(m_retry, &QTimer::timeout, this, [this] { attempt(); });
        connect(m_open_timer, &QTimer::timeout, this, [this] {
            if (m_phase == Phase::Connecting)
                attempt_failed(QStringLiteral("timed out while opening the connection"));
        });
    }

    // The connect loop's first turn; runs when the thread starts.
    void begin() { attempt(); }

    // For a client that goes away: the connection is dropped without a
    // word and the thread ends.
    void shut_down()
    {
        m_phase = Phase::Ended;
        drop_socket(false);
        finish();
    }

private:
    enum class Phase { Idle, Connecting, Open, Waiting, Ended };

    // One turn of the connect loop: a new attempt while running, else the end.
    void attempt()
    {
        if (m_phase == Phase::Ended)
            return;
        if (!m_state->running) {
            finish();
            return;
        }
        m_state->print(QStringLiteral("Connecting to ") + m_state->uri + QStringLiteral("..."));
        drop_socket(false);
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        if (m_state->secure)
            m_socket->setSslConfiguration(blocking_reply::verifying_tls());
        connect(m_socket, &QWebSocket::connected, this, [this] { opened(); });
        connect(m_socket, &QWebSocket::disconnected, this, [this] { closed(); });
        // Closing frames were exchanged; without them the connection broke.
        connect(m_socket, &QWebSocket::aboutToClose, this, [this] { m_close_handshake = true; });
        connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
            if (m_phase == Phase::Connecting)
                attempt_failed(m_socket->errorString());
        });
        connect(m_socket, &QWebSocket::textMessageReceived, this,
                [this](const QString& message) { received(message.toUtf8()); });
        connect(m_socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray& message) { received(message); });
        m_phase = Phase::Connecting;
        m_close_handshake = false;
        m_open_timer->start(m_state->timing.open_timeout_ms);
        m_socket->open(QUrl(m_state->uri));
    }

    void opened()
    {
        if (m_phase != Phase::Connecting)
            return;
        m_open_timer->stop();
        m_phase = Phase::Open;
        m_state->connected = true;
        m_state->print(QStringLiteral("Connected to Orchestrator."));
        if (const std::optional<QString> failure = call_hook(&ClientState::on_connect)) {
            end_connection(failure);
            return;
        }
        // The heartbeat goes first, at once; then the sender starts its turns.
        heartbeat_turn();
        m_heartbeat->start(m_state->timing.heartbeat_ms);
        m_sender->start(m_state->timing.send_poll_ms);
    }

    void received(const QByteArray& message)
    {
        if (m_phase != Phase::Open)
            return;
        // After stop the next message closes the connection undecoded.
        if (!m_state->running) {
            end_connection(std::nullopt);
            return;
        }
        QString reason;
        const std::optional<QJsonValue> value = parse_json(message, &reason);
        if (!value) {
            end_connection(reason);
            return;
        }
        const QMutexLocker lock(&m_state->hook_mutex);
        if (!m_state->callback)
            return;
        try {
            m_state->callback(*value);
        } catch (const std::exception& error) {
            end_connection(TextError::message_of(error));
        }
    }

    void closed()
    {
        if (m_phase == Phase::Connecting) {
            attempt_failed(m_socket->errorString());
            return;
        }
        if (m_phase != Phase::Open)
            return;
        // A closing handshake with "normal" or "going away" ends quietly;
        // any other end of an open connection, a broken one included, is a
        // lost connection.
        const QWebSocketProtocol::CloseCode code = m_socket->closeCode();
        const bool normal = m_close_handshake
            && (code == QWebSocketProtocol::CloseCodeNormal || code == QWebSocketProtocol::CloseCodeGoingAway);
        if (!normal)
            m_state->print(QStringLiteral("Connection lost."));
        end_connection(std::nullopt);
    }

    // Opening failed: say so and try again after the retry wait.
    void attempt_failed(const QString& reason)
    {
        m_open_timer->stop();
        drop_socket(false);
        wait_to_retry(reason);
    }

    // The open connection ends: not connected, the hook, no more heartbeat
    // or sending, the connection closed. Then a new attempt at once, or
    // after the retry wait when it ended by a failure.
    void end_connection(const std::optional<QString>& failure)
    {
        m_phase = Phase::Idle;
        m_state->connected = false;
        const std::optional<QString> hook_failure = call_hook(&ClientState::on_disconnect);
        m_heartbeat->stop();
        m_sender->stop();
        drop_socket(true);
        const std::optional<QString> reason = failure ? failure : hook_failure;
        if (reason)
            wait_to_retry(*reason);
        else
            QTimer::singleShot(0, this, [this] { attempt(); });
    }

    void wait_to_retry(const QString& reason)
    {
        m_phase = Phase::Waiting;
        m_state->print(QStringLiteral("Connection failed: ") + reason + QStringLiteral(". Retrying in 5s..."));
        m_retry->start(m_state->timing.retry_ms);
    }

    void heartbeat_turn()
    {
        if (!m_state->running || !socket_open()) {
            m_heartbeat->stop();
            return;
        }
        m_socket->sendTextMessage(HEARTBEAT);
    }

    void sender_turn()
    {
        if (!m_state->running || !m_state->connected) {
            m_sender->stop();
            return;
        }
        for (;;) {
            QJsonValue value;
            {
                const QMutexLocker lock(&m_state->queue_mutex);
                if (m_state->send_queue.empty())
                    return;
                value = m_state->send_queue.front();
                m_state->send_queue.pop_front();
            }
            // A value that cannot go out is lost, and sending stops until
            // the next connection.
            if (!socket_open() || m_socket->sendTextMessage(compact_json::write(value)) <= 0) {
                m_sender->stop();
                return;
            }
        }
    }

    bool socket_open() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

    // Calls a hook; the failure's text when it throws.
    std::optional<QString> call_hook(std::function<void()> ClientState::*hook)
    {
        const QMutexLocker lock(&m_state->hook_mutex);
        const std::function<void()>& function = (*m_state).*hook;
        if (!function)
            return std::nullopt;
        try {
            function();
        } catch (const std::exception& error) {
            return TextError::message_of(error);
        }
        return std::nullopt;
    }

    // Lets go of the socket: a normal close when `close_normally`, else
    // the connection is dropped. Its later signals reach nobody.
    void drop_socket(bool close_normally)
    {
        if (!m_socket)
            return;
        m_socket->disconnect(this);
        if (close_normally && m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->close();
        else
            m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }

    // The connect loop returns and the thread ends.
    void finish()
    {
        m_phase = Phase::Ended;
        m_state->connected = false;
        m_heartbeat->stop();
        m_sender->stop();
        m_retry->stop();
        m_open_timer->stop();
        thread()->quit();
    }

    std::shared_ptr<ClientState> m_state;
    // The connection of the current attempt (`websocket`).
    QWebSocket* m_socket = nullptr;
    QTimer* m_heartbeat;
    QTimer* m_sender;
    QTimer* m_retry;
    QTimer* m_open_timer;
    Phase m_phase = Phase::Idle;
    bool m_close_handshake = false;
};

} // namespace assistant_detail

QuillbarrowClient::QuillbarrowClient(const QString& app_name_, const QString& host, int port, bool secure_)
    : app_name(app_name_)
    , secure(secure_)
    , protocol_ws(secure_ ? QStringLiteral("wss") : QStringLiteral("ws"))
    , protocol_http(secure_ ? QStringLiteral("https") : QStringLiteral("http"))
    , uri(protocol_ws + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port) + QStringLiteral("/ws/")
          + app_name_)
    , api_url(protocol_http + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port))
    , printer(print_to_stdout)
    , m_state(std::make_shared<ClientState>())
{
}

QuillbarrowClient::~QuillbarrowClient()
{
    if (!m_thread)
        return;
    clear_hooks();
    m_state->running = false;
    if (m_thread->isRunning()) {
        assistant_detail::Channel* channel = m_channel;
        QMetaObject::invokeMethod(channel, [channel] { channel->shut_down(); }, Qt::QueuedConnection);
        if (!m_thread->wait(QDeadlineTimer(3000))) {
            // Destroying a running thread would end the process; it keeps
            // only the shared state and ends on its own.
            dlog::warning(QStringLiteral("QuillbarrowClient: channel thread still running, left to end on its own"));
            return;
        }
    }
    delete m_channel;
    delete m_thread;
}

bool QuillbarrowClient::connected() const
{
    return m_state->connected;
}

bool QuillbarrowClient::running() const
{
    return m_state->running;
}

void QuillbarrowClient::start()
{
    m_state->uri = uri;
    m_state->secure = secure;
    m_state->timing = timing;
    m_state->printer = printer ? printer : std::function<void(const QString&)>(print_to_stdout);
    m_state->prefix = QLatin1Char('[') + app_name + QStringLiteral("] ");
    {
        const QMutexLocker lock(&m_state->hook_mutex);
        m_state->on_connect = on_connect;
        m_state->on_disconnect = on_disconnect;
    }
    m_state->running = true;

    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("QuillbarrowClient"));
    m_channel = new assistant_detail::Channel(m_state);
    m_channel->moveToThread(m_thread);
    assistant_detail::Channel* channel = m_channel;
    QObject::connect(m_thread, &QThread::started, channel, [channel] { channel->begin(); });
    m_thread->start();
}

void QuillbarrowClient::stop()
{
    m_state->running = false;
}

void QuillbarrowClient::clear_hooks()
{
    on_connect = nullptr;
    on_disconnect = nullptr;
    const QMutexLocker lock(&m_state->hook_mutex);
    m_state->on_connect = nullptr;
    m_state->on_disconnect = nullptr;
    m_state->callback = nullptr;
}

void QuillbarrowClient::send_message(const QJsonValue& data)
{
    const QMutexLocker lock(&m_state->queue_mutex);
    m_state->send_queue.push_back(data);
}

void QuillbarrowClient::set_command_callback(std::function<void(const QJsonValue&)> callback)
{
    const QMutexLocker lock(&m_state->hook_mutex);
    m_state->callback = std::move(callback);
}

void QuillbarrowClient::print(const QString& text) const
{
    const QString line = QLatin1Char('[') + app_name + QStringLiteral("] ") + text;
    if (printer)
        printer(line);
    else
        print_to_stdout(line);
}

QJsonValue QuillbarrowClient::resolve(const QString& user_input)
{
    QJsonObject state;
    return resolve(user_input, state);
}

QJsonValue QuillbarrowClient::resolve(const QString& user_input, QJsonObject& current_state)
{
    current_state.insert(QStringLiteral("app_name"), app_name);
    compact_json::Writer body;
    body.begin_object();
    body.key(QStringLiteral("user_input"));
    body.value(user_input);
    body.key(QStringLiteral("current_state"));
    body.value(current_state);
    body.end_object();

    const QUrl url(api_url + QStringLiteral("/resolve"));
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(RESOLVE_TIMEOUT_MS);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(blocking_reply::verifying_tls());

    QNetworkReply* reply = manager.post(request, body.text().toUtf8());
    // A thread asked to stop gives the request up.
    blocking_reply::wait(reply);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString failure;
    QJsonValue answer;
    if (status.isValid() && status.toInt() >= 400) {
        const int code = status.toInt();
        failure = QString::number(code) + (code < 500 ? QStringLiteral(" Client Error: ") : QStringLiteral(" Server Error: "))
            + reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()
            + QStringLiteral(" for url: ") + reply->url().toString();
    } else if (reply->error() != QNetworkReply::NoError) {
        failure = transfer_failure::of_reply(*reply);
    } else {
        QString reason;
        if (const std::optional<QJsonValue> decoded = parse_json(reply->readAll(), &reason))
            answer = *decoded;
        else
            failure = reason;
    }
    delete reply;

    if (failure.isEmpty())
        return answer;
    print(QStringLiteral("Resolution failed: ") + failure);
    QJsonObject record;
    record.insert(QStringLiteral("error"), failure);
    record.insert(QStringLiteral("pipeline"), QJsonArray());
    record.insert(QStringLiteral("response_text"), QStringLiteral("Connection error."));
    return record;
}
