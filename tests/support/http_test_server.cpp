/*
 * Serves canned HTTP answers on a loopback port, driven by socket signals in the event loop. Bytes
 * gather on each socket until serve has a whole request, which it records and looks up by path;
 * send then writes the answer, at once or after a delay. The progress of a request lives in
 * properties of its socket, so connections do not disturb each other, and each connection gets at
 * most one answer.
 */
#include "http_test_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

HttpTestServer::HttpTestServer()
    : m_server(new QTcpServer(this))
{
    start();
}

HttpTestServer::HttpTestServer(const QSslConfiguration& tls)
    : m_server(nullptr)
    , m_tls(true)
{
    auto* server = new QSslServer(this);
    server->setSslConfiguration(tls);
    m_server = server;
    start();
}

void HttpTestServer::start()
{
    // Port 0 lets the system pick a free port, so several servers can run side by side; port()
    // tells which one it was.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("HttpTestServer: cannot listen on 127.0.0.1");
    // Both signals below may announce the same connection. Taking a socket removes it from the
    // queue, so a second call finds nothing and no socket is connected twice.
    auto take = [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    };
    connect(m_server, &QTcpServer::newConnection, this, take);
    // A TLS connection is handed over only once its handshake is done.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, take);
}

HttpTestServer::~HttpTestServer() = default;

QString HttpTestServer::base_url() const
{
    return (m_tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) + QString::number(port());
}

quint16 HttpTestServer::port() const
{
    return m_server->serverPort();
}

void HttpTestServer::set_answer(const QString& path, const Answer& answer)
{
    m_answers.insert(path, answer);
}

void HttpTestServer::set_json(const QString& path, const QByteArray& body)
{
    set_answer(path, Answer{200, body, {}, false});
}

void HttpTestServer::serve(QTcpSocket* socket)
{
    // Wait until the head and the body its Content-Length announces are in.
    const QByteArray received = socket->property("head").toByteArray() + socket->readAll();
    // readyRead can fire for any fragment, so everything received so far, body included, is kept
    // for the next call.
    socket->setProperty("head", received);
    const qsizetype head_end = received.indexOf("\r\n\r\n");
    if (head_end < 0 || socket->property("answered").toBool())
        return;
    const QByteArray head = received.left(head_end);
    qsizetype body_length = 0;
    for (const QByteArray& line : head.split('\n')) {
        if (line.trimmed().toLower().startsWith("content-length:"))
            body_length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    const QByteArray body = received.mid(head_end + 4);
    // With "Content-Length: 5" and only "he" received, 2 < 5 and the next readyRead tries again.
    // Without that field the length is 0 and the head alone completes the request.
    if (body.size() < body_length)
        return;
    // Set before the silent and delayed cases, so that data arriving later cannot record or answer
    // the request again.
    socket->setProperty("answered", true);

    const QList<QByteArray> request_line = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = request_line.size() > 1 ? QString::fromLatin1(request_line.at(1)) : QString();
    requests.append(path);
    request_heads.append(head);
    request_bodies.append(body);
    const bool head_request = request_line.value(0) == "HEAD";

    // The path is matched exactly as requested, query included. This is a copy, so set_answer
    // during a delay does not alter an answer already chosen.
    const Answer answer = m_answers.value(path, Answer{404, "not found", {}, false});
    if (answer.silent)
        return;
    if (answer.delay_ms > 0) {
        // The client may disconnect during the delay, which deletes the socket; the guarded
        // pointer is then null and nothing is sent.
        QPointer<QTcpSocket> later(socket);
        QTimer::singleShot(answer.delay_ms, this, [this, later, answer, head_request] {
            if (later)
                send(later, answer, head_request);
        });
        return;
    }
    send(socket, answer, head_request);
}

void HttpTestServer::send(QTcpSocket* socket, const Answer& answer, bool head_request)
{
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " " + answer.reason + "\r\n";
    if (!answer.content_type.isEmpty())
        reply += "Content-Type: " + answer.content_type + "\r\n";
    // A 3-byte body with a declared length of 10 makes the client see a reply that ends too early.
    const qint64 length = answer.declared_length >= 0 ? answer.declared_length : answer.body.size();
    reply += "Content-Length: " + QByteArray::number(length) + "\r\n";
    reply += "Connection: close\r\n";
    for (const QByteArray& header : answer.headers)
        reply += header + "\r\n";
    reply += "\r\n";
    // A HEAD reply still announces the body's length but leaves the body out.
    if (!head_request)
        reply += answer.body;
    socket->write(reply);
    // The socket closes only after the bytes written above have gone out.
    if (!answer.keep_open)
        socket->disconnectFromHost();
}
