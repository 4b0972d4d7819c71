/*
 * Checks the client's two ways of talking to a service, a blocking HTTP resolve call and a
 * long-lived WebSocket channel, against servers run inside the test on 127.0.0.1. The client's
 * hooks write into an Observed object under a lock, while ChannelService keeps what arrived at the
 * far end, so a test can compare both sides. Channel tests start the service first, build the
 * client with short pauses, attach the hooks and only then start it. They wait with the QTRY
 * macros, which run the event loop that ChannelService needs to accept sockets and read messages.
 */
#include "http_test_server.h"
#include "self_signed_tls.h"
#include "services/assistant/quillbarrow_client.h"
#include "test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSslServer>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <atomic>
#include <memory>

namespace {

// A port on 127.0.0.1 where nothing listens.
quint16 closed_port()
{
    // Listening on port 0 makes the system pick a free port. The probe closes when it goes out of
    // scope, so by the time the caller has the number, connecting to it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Parses one JSON value of any kind. The text is wrapped in brackets so that a bare value parses
// as well as an object or array: "[true]" becomes "[[true]]", whose first element is the array.
// Text that doesn't parse gives an undefined value, and of several values only the first is
// returned.
QJsonValue json(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]");
    return document.array().first();
}

// What a client printed and reported, collected from its threads.
class Observed {
public:
    // The hooks capture this object by pointer, so it has to outlive any client thread that may
    // still call them. The channel tests therefore declare Observed before the client, which is
    // then destroyed first.
    void attach(QuillbarrowClient& client)
    {
        client.printer = [this](const QString& line) {
            const QMutexLocker lock(&m_mutex);
            m_lines.append(line);
        };
        client.on_connect = [this] { ++connects; };
        client.on_disconnect = [this] { ++disconnects; };
        client.set_command_callback([this](const QJsonValue& value) {
            const QMutexLocker lock(&m_mutex);
            m_received.append(value);
        });
    }

    // Returns a copy taken under the lock, so the caller can walk it while the client goes on
    // printing.
    QStringList lines() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Counts lines, not occurrences: a line holding the fragment twice adds one. It takes no lock
    // of its own, because lines() already locks and a QMutex locked twice by the same thread would
    // deadlock.
    int count(const QString& fragment) const
    {
        int n = 0;
        for (const QString& line : lines())
            n += line.contains(fragment) ? 1 : 0;
        return n;
    }
    QList<QJsonValue> received() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_received;
    }

    // Atomic rather than guarded by the mutex, since the hooks raise these from client threads
    // while the test polls them.
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    QList<QJsonValue> m_received;
};

// The orchestrator's channel end on 127.0.0.1: it records what arrives and
// lets the test speak or close.
class ChannelService : public QObject {
public:
    explicit ChannelService(QWebSocketServer::SslMode mode = QWebSocketServer::NonSecureMode)
        : server(QStringLiteral("orchestrator"), mode)
    {
        // One signal may stand for several waiting connections, so the loop runs until
        // nextPendingConnection() returns null. Messages from all connections end up in one list,
        // in order of arrival; only text frames are recorded.
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = server.nextPendingConnection()) {
                // The caller owns an accepted socket; it goes with the server.
                socket->setParent(&server);
                paths.append(socket->requestUrl().path());
                sockets.append(socket);
                connect(socket, &QWebSocket::textMessageReceived, this,
                        [this](const QString& message) { messages.append(message); });
            }
        });
    }

    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server.serverPort(); }
    // The newest socket stays in the list after it disconnects, so a test can still ask for its
    // state. It is null until the first connection has been accepted.
    QWebSocket* latest() const { return sockets.isEmpty() ? nullptr : sockets.last(); }

    QWebSocketServer server;
    QStringList paths;
    QStringList messages;
    QList<QWebSocket*> sockets;
};

// A client of `service`, plain ws, with short pauses.
std::unique_ptr<QuillbarrowClient> client_for(quint16 port, Observed& observed)
{
    // The timings are set before the caller starts the client. The queued-value test relies on the
    // gap between 20 ms for sending and 150 ms for heartbeats, and the retry test measures against
    // the 400 ms.
    auto client = std::make_unique<QuillbarrowClient>(QStringLiteral("A"), QStringLiteral("127.0.0.1"), port, false);
    client->timing.heartbeat_ms = 150;
    client->timing.send_poll_ms = 20;
    client->timing.retry_ms = 400;
    observed.attach(*client);
    return client;
}

// Compared character for character with what the service receives, so the space after the colon
// matters.
const QString HEARTBEAT = QStringLiteral("{\"type\": \"heartbeat\"}");

} // namespace

class TestQuillbarrowClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addresses_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("api_url");
        // This row takes the one-argument constructor, so its port of 0 is never passed on; the
        // expected 7800 and the secure protocols are the client's own defaults.
        QTest::newRow("defaults") << QString() << 0 << true << "wss://localhost:7800/ws/A" << "https://localhost:7800";
        QTest::newRow("plain") << "127.0.0.1" << 9000 << false << "ws://127.0.0.1:9000/ws/A" << "http://127.0.0.1:9000";
    }

    void addresses()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, secure);
        const auto client = host.isEmpty() ? std::make_unique<QuillbarrowClient>(QStringLiteral("A"))
                                           : std::make_unique<QuillbarrowClient>(QStringLiteral("A"), host, port, secure);
        QTEST(client->uri, "uri");
        QTEST(client->api_url, "api_url");
        QCOMPARE(client->protocol_ws, secure ? QStringLiteral("wss") : QStringLiteral("ws"));
        QCOMPARE(client->protocol_http, secure ? QStringLiteral("https") : QStringLiteral("http"));
        QVERIFY(!client->connected());
        QVERIFY(!client->running());
    }

    void resolve_posts_request_and_returns_answer()
    {
        HttpTestServer server;
        server.set_json(QStringLiteral("/resolve"), "{\"response_text\": \"On it.\", \"pipeline\": [{\"action\": \"go_up\"}]}");
        QuillbarrowClient client(QStringLiteral("A"), QStringLiteral("127.0.0.1"), server.port(), false);
        // The path has non-ASCII letters to check the escaping in the body, and app_name holds a
        // value that the call has to overwrite.
        QJsonObject state{{QStringLiteral("current_path"), QStringLiteral("/d\u00e9j\u00e0")},
                          {QStringLiteral("app_name"), QStringLiteral("caller's")}};

        const QJsonValue answer = client.resolve(QStringLiteral("make a folder"), state);

        QCOMPARE(answer, json("{\"response_text\": \"On it.\", \"pipeline\": [{\"action\": \"go_up\"}]}"));
        // The client's name replaces the caller's, in the caller's object too.
        QCOMPARE(state.value(QStringLiteral("app_name")).toString(), QStringLiteral("A"));
        QCOMPARE(server.requests, QStringList{QStringLiteral("/resolve")});
        QVERIFY(server.request_heads.first().startsWith("POST /resolve "));
        QVERIFY(server.request_heads.first().toLower().contains("content-type: application/json"));
        const QByteArray body = server.request_bodies.first();
        // The raw text is checked, not just its meaning: user_input comes first, a space follows
        // each colon and comma, and non-ASCII letters are escaped. Writing a QJsonObject through
        // QJsonDocument would sort the keys, putting current_state first, and would leave the
        // letters as UTF-8.
        QVERIFY2(body.startsWith("{\"user_input\": \"make a folder\", \"current_state\": {"), body.constData());
        QVERIFY2(body.contains("\"/d\\u00e9j\\u00e0\""), body.constData());
        QCOMPARE(json(body)[QStringLiteral("current_state")], QJsonValue(state));
    }

    // With no state given, the request still carries a current_state object that holds just the
    // client's name.
    void resolve_without_state()
    {
        HttpTestServer server;
        server.set_json(QStringLiteral("/resolve"), "[1, \"two\"]");
        QuillbarrowClient client(QStringLiteral("A"), QStringLiteral("127.0.0.1"), server.port(), false);
        // Any JSON document comes back as it is, an array too.
        QCOMPARE(client.resolve(QStringLiteral("hi")), json("[1, \"two\"]"));
        QCOMPARE(json(server.request_bodies.first())[QStringLiteral("current_state")],
                 json("{\"app_name\": \"A\"}"));
    }

    void resolve_failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QString>("error_part");
        const QList<QByteArray> none;
        // The bodies of the two status rows are valid JSON, so the failure can come only from the
        // status.
        QTest::newRow("server error") << 500 << QByteArray("{}") << none << "500 Server Error";
        QTest::newRow("not found") << 404 << QByteArray("{}") << none << "404 Client Error";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << none << "";
        // Each value is valid alone, but the text as a whole is not one document. A lenient parse
        // like the one in json() would accept it and return 1.
        QTest::newRow("two values") << 200 << QByteArray("1, 2") << none << "";
        // Status 0 is not sent by any server; it tells the test to aim the client at a closed
        // port.
        QTest::newRow("no service") << 0 << QByteArray() << none << "";
        QTest::newRow("does not unpack") << 200 << QByteArray("not gzip at all")
                                         << QList<QByteArray>{"Content-Encoding: gzip"}
                                         << "Decompression failed: damaged gzip data";
    }

    void resolve_failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QString, error_part);
        HttpTestServer server;
        HttpTestServer::Answer answer;
        answer.status = status;
        answer.body = body;
        answer.headers = headers;
        server.set_answer(QStringLiteral("/resolve"), answer);
        const quint16 port = status == 0 ? closed_port() : server.port();
        QuillbarrowClient client(QStringLiteral("A"), QStringLiteral("127.0.0.1"), port, false);
        Observed observed;
        observed.attach(client);

        // Whatever went wrong, resolve returns a record of exactly three keys: the error text, an
        // empty pipeline and a fixed response text. A caller can read the pipeline without
        // checking for failure first.
        const QJsonObject record = client.resolve(QStringLiteral("hi")).toObject();

        const QString error = record.value(QStringLiteral("error")).toString();
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(error_part), qPrintable(error));
        QCOMPARE(record.value(QStringLiteral("pipeline")), QJsonValue(QJsonArray()));
        QCOMPARE(record.value(QStringLiteral("response_text")).toString(), QStringLiteral("Connection error."));
        QCOMPARE(record.size(), 3);
        // Comparing the whole list shows that one line was printed and nothing else, with the same
        // error text as in the record.
        QCOMPARE(observed.lines(), QStringList{QStringLiteral("[A] Resolution failed: ") + error});
    }

    // The server's certificate is self-signed, so a client that verifies it must refuse the
    // connection and report this like any other failure. The test is skipped where no such
    // certificate can be set up.
    void resolve_verifies_certificate()
    {
        QString why_not;
        const std::optional<QSslConfiguration> tls = self_signed_server_tls(&why_not);
        if (!tls)
            QSKIP(qPrintable(why_not));
        QSslServer server;
        server.setSslConfiguration(*tls);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QuillbarrowClient client(QStringLiteral("A"), QStringLiteral("127.0.0.1"), server.serverPort(), true);
        Observed observed;
        observed.attach(client);

        const QJsonObject record = client.resolve(QStringLiteral("hi")).toObject();
        QVERIFY2(record.value(QStringLiteral("error")).toString().contains(QLatin1String("SSL")),
                 qPrintable(record.value(QStringLiteral("error")).toString()));
        QCOMPARE(record.value(QStringLiteral("response_text")).toString(), QStringLiteral("Connection error."));
    }

    void channel_connects_with_heartbeats_and_queued_values()
    {
        ChannelService service;
        QVERIFY(service.listen());
        Observed observed;
        auto client = client_for(service.port(), observed);
        // Queued before any connection: it goes out once one is open.
        client->send_message(json("{\"note\": \"caf\u00e9\"}"));
        client->start();

        QTRY_COMPARE(observed.connects.load(), 1);
        // Read straight after the connect report, so connected() has to be true by the time
        // on_connect runs.
        QVERIFY(client->connected());
        QTRY_VERIFY(service.messages.size() >= 3);
        // Comparing the full list also shows that there was just one connection.
        QCOMPARE(service.paths, QStringList{QStringLiteral("/ws/A")});
        // The heartbeat first, then the queued value, then heartbeats again.
        QCOMPARE(service.messages.at(0), HEARTBEAT);
        QCOMPARE(service.messages.at(1), QStringLiteral("{\"note\": \"caf\\u00e9\"}"));
        QCOMPARE(service.messages.at(2), HEARTBEAT);
        QCOMPARE(HEARTBEAT.size(), 21);

        // A text frame and a binary frame both have to reach the command callback as decoded JSON,
        // in the order sent.
        service.latest()->sendTextMessage(QStringLiteral("{\"cmd\": 1}"));
        service.latest()->sendBinaryMessage("[true]");
        QTRY_COMPARE(observed.received().size(), 2);
        QCOMPARE(observed.received().at(0), json("{\"cmd\": 1}"));
        QCOMPARE(observed.received().at(1), json("[true]"));

        const QString port = QString::number(service.port());
        QCOMPARE(observed.lines().mid(0, 2),
                 (QStringList{QStringLiteral("[A] Connecting to ws://127.0.0.1:") + port + QStringLiteral("/ws/A..."),
                              QStringLiteral("[A] Connected to Orchestrator.")}));
        QCOMPARE(observed.disconnects.load(), 0);
    }

    void channel_ends_data()
    {
        QTest::addColumn<int>("close_code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<bool>("waits_to_retry");
        // Close code 0 means that the service sends the message instead of closing. Only text that
        // is not JSON makes the client wait before it reconnects; after a close, normal or not, it
        // reconnects without the retry pause.
        QTest::newRow("normal close") << int(QWebSocketProtocol::CloseCodeNormal) << QString() << QString() << false;
        QTest::newRow("abnormal close") << int(QWebSocketProtocol::CloseCodeAbnormalDisconnection) << QString()
                                        << "[A] Connection lost." << false;
        QTest::newRow("closed for an error") << int(QWebSocketProtocol::CloseCodeBadOperation) << QString()
                                             << "[A] Connection lost." << false;
        QTest::newRow("not JSON") << 0 << "hello" << "[A] Connection failed: " << true;
    }

    void channel_ends()
    {
        QFETCH(int, close_code);
        QFETCH(QString, message);
        QFETCH(QString, printed);
        QFETCH(bool, waits_to_retry);
        ChannelService service;
        QVERIFY(service.listen());
        Observed observed;
        auto client = client_for(service.port(), observed);
        client->start();
        QTRY_COMPARE(observed.connects.load(), 1);

        QElapsedTimer clock;
        clock.start();
        // Code 1006 is reserved for a connection that ended without a close frame and can't be
        // sent in one, so that case drops the socket with abort().
        if (close_code == int(QWebSocketProtocol::CloseCodeAbnormalDisconnection))
            service.latest()->abort();
        else if (close_code != 0)
            service.latest()->close(QWebSocketProtocol::CloseCode(close_code));
        else
            service.latest()->sendTextMessage(message);

        QTRY_COMPARE(observed.disconnects.load(), 1);
        QTRY_COMPARE(observed.connects.load(), 2);
        QVERIFY(client->connected());
        // The clock started before the message was sent, so it covers the whole 400 ms pause; the
        // limit of 350 leaves some slack for timers.
        if (waits_to_retry)
            QVERIFY2(clock.elapsed() >= 350, qPrintable(QString::number(clock.elapsed())));
        const QStringList lines = observed.lines();
        const qsizetype connected_first = lines.indexOf(QStringLiteral("[A] Connected to Orchestrator."));
        // Between the two connections: at most the one line that says why.
        const QStringList between = lines.mid(connected_first + 1, lines.size() - connected_first - 3);
        if (printed.isEmpty()) {
            QCOMPARE(between, QStringList());
        } else {
            QCOMPARE(between.size(), 1);
            QVERIFY2(between.first().startsWith(printed), qPrintable(between.first()));
        }
        // The printed pause is fixed text: it reads 5s here although retry_ms is 400.
        if (waits_to_retry)
            QVERIFY(between.first().endsWith(QLatin1String(". Retrying in 5s...")));
        QCOMPARE(lines.last(), QStringLiteral("[A] Connected to Orchestrator."));
    }

    void channel_retries_while_service_absent()
    {
        Observed observed;
        auto client = client_for(closed_port(), observed);
        // Shortened further so that three failed attempts fit easily into the wait.
        client->timing.retry_ms = 150;
        client->start();
        QTRY_VERIFY(observed.count(QStringLiteral("Connection failed: ")) >= 3);
        QCOMPARE(observed.connects.load(), 0);
        // An attempt that never opened the channel counts as neither a connect nor a disconnect.
        QCOMPARE(observed.disconnects.load(), 0);
        const QStringList lines = observed.lines();
        QVERIFY(lines.at(0).startsWith(QLatin1String("[A] Connecting to ws://127.0.0.1:")));
        QVERIFY(lines.at(1).startsWith(QLatin1String("[A] Connection failed: ")));
        QVERIFY(lines.at(1).endsWith(QLatin1String(". Retrying in 5s...")));
    }

    void channel_verifies_certificate()
    {
        QString why_not;
        const std::optional<QSslConfiguration> tls = self_signed_server_tls(&why_not);
        if (!tls)
            QSKIP(qPrintable(why_not));
        ChannelService service(QWebSocketServer::SecureMode);
        service.server.setSslConfiguration(*tls);
        QVERIFY(service.listen());
        Observed observed;
        QuillbarrowClient client(QStringLiteral("A"), QStringLiteral("127.0.0.1"), service.port(), true);
        // A long pause keeps a second attempt from starting during the test, so the count stays at
        // exactly 1 and the last line is the failure itself.
        client.timing.retry_ms = 60000;
        observed.attach(client);
        client.start();
        QTRY_COMPARE(observed.count(QStringLiteral("Connection failed: ")), 1);
        QVERIFY2(observed.lines().last().contains(QLatin1String("certificate"), Qt::CaseInsensitive),
                 qPrintable(observed.lines().last()));
        QCOMPARE(observed.connects.load(), 0);
    }

    void stop_leaves_open_channel_until_next_message()
    {
        ChannelService service;
        QVERIFY(service.listen());
        Observed observed;
        auto client = client_for(service.port(), observed);
        client->start();
        QTRY_COMPARE(observed.connects.load(), 1);
        // A second message shows that heartbeats are repeating, so the silence checked later is
        // due to stop().
        QTRY_VERIFY(service.messages.size() >= 2);

        client->stop();
        // running() turns false at once, while connected() stays true until the channel really
        // closes; the two have to be read separately.
        QVERIFY(!client->running());
        // The heartbeat stops at its next turn; the channel stays open.
        QTest::qWait(400);
        const qsizetype heard = service.messages.size();
        // At 150 ms per heartbeat, a client still sending would add at least two messages in this
        // time.
        QTest::qWait(400);
        QCOMPARE(service.messages.size(), heard);
        QCOMPARE(observed.disconnects.load(), 0);
        QVERIFY(client->connected());

        // The next message closes it, undecoded, and nothing reconnects.
        service.latest()->sendTextMessage(QStringLiteral("not even JSON"));
        QTRY_COMPARE(observed.disconnects.load(), 1);
        QVERIFY(!client->connected());
        QTRY_COMPARE(service.latest()->state(), QAbstractSocket::UnconnectedState);
        // Gives a reconnect time to show itself; a running client would start one without a pause
        // after a plain close.
        QTest::qWait(300);
        QCOMPARE(observed.count(QStringLiteral("Connecting to")), 1);
        QCOMPARE(observed.count(QStringLiteral("Connection failed")), 0);
        QVERIFY(observed.received().isEmpty());
    }

    void destroying_connected_client_ends_its_thread()
    {
        ChannelService service;
        QVERIFY(service.listen());
        Observed observed;
        auto client = client_for(service.port(), observed);
        client->start();
        QTRY_COMPARE(observed.connects.load(), 1);
        QElapsedTimer clock;
        clock.start();
        // Runs the destructor while the channel is open. It has to end the connection by itself,
        // without a prior stop(), and return promptly rather than wait for another message.
        client.reset();
        QVERIFY(clock.elapsed() < 2000);
        // The hooks were dropped first: no report after the client went.
        QCOMPARE(observed.disconnects.load(), 0);
        // The service has to see its end of the socket close too, which shows that the connection
        // did not outlive the client.
        QTRY_COMPARE(service.latest()->state(), QAbstractSocket::UnconnectedState);
    }
};

// The test class with Q_OBJECT is defined in this source file, so the .moc include has to come
// after it; Qt Test finds the private slots through that generated code.
DIRSCOPE_TEST_MAIN(TestQuillbarrowClient)
#include "tst_quillbarrow_client.moc"
