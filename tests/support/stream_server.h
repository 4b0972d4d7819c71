#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <memory>
#include <utility>

// Answers every request with `size` bytes of `byte`, made as they are sent
// while the socket drains, and then closes the connection, on a thread of
// its own, so that a client waiting in its own loop (a command, a program
// the caller started) neither slows it down nor holds it up. Without
// `announce_length` the body is a stream that ends when it ends.
class StreamServer : public QObject {
public:
    StreamServer(qint64 size, char byte, QByteArray content_type, bool announce_length = false)
        : m_size(size)
        , m_piece(1 << 16, byte)
        , m_head("HTTP/1.1 200 OK\r\nContent-Type: " + content_type
                 + (announce_length ? "\r\nContent-Length: " + QByteArray::number(size) : QByteArray())
                 + "\r\nConnection: close\r\n\r\n")
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.moveToThread(&m_thread);
        moveToThread(&m_thread);
        m_thread.start();
    }
    ~StreamServer() override
    {
        m_thread.quit();
        m_thread.wait();
    }

    quint16 port() const { return m_server.serverPort(); }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }

private:
    void serve(QTcpSocket* socket)
    {
        auto sent = std::make_shared<qint64>(-1);
        auto feed = [this, socket, sent] {
            if (*sent < 0)
                return;
            while (*sent < m_size && socket->bytesToWrite() < (1 << 20)) {
                const qint64 n = std::min<qint64>(m_piece.size(), m_size - *sent);
                socket->write(m_piece.constData(), n);
                *sent += n;
            }
            if (*sent >= m_size && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, sent, feed] {
            if (*sent >= 0 || !socket->readAll().contains("\r\n\r\n"))
                return;
            socket->write(m_head);
            *sent = 0;
            feed();
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    qint64 m_size;
    QByteArray m_piece;
    QByteArray m_head;
    QTcpServer m_server;
    QThread m_thread;
};
