#include "http_test_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

HttpTestServer::HttpTestServer()
    : m_server(new QTcpServer(this))
{
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("HttpTestServer: cannot listen on 127.0.0.1");
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

HttpTestServer::~HttpTestServer() = default;

QString HttpTestServer::base_url() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port());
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
    // The request head is small; wait until it is complete.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);

    const QList<QByteArray> request_line = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = request_line.size() > 1 ? QString::fromLatin1(request_line.at(1)) : QString();
    requests.append(path);

    const Answer answer = m_answers.value(path, Answer{404, "not found", {}, false});
    if (answer.silent)
        return;
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
    reply += "Content-Type: application/json\r\n";
    reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    reply += "Connection: close\r\n";
    for (const QByteArray& header : answer.headers)
        reply += header + "\r\n";
    reply += "\r\n" + answer.body;
    socket->write(reply);
    socket->disconnectFromHost();
}
