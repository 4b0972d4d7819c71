#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QSslConfiguration;
class QTcpServer;
class QTcpSocket;

// A tiny HTTP/1.1 server on 127.0.0.1 for tests: each path answers with a
// status, headers and body set by the test, or never answers at all. It
// runs on the thread that made it, so that thread must process events.
class HttpTestServer : public QObject {
    Q_OBJECT

public:
    struct Answer {
        int status = 200;
        QByteArray body;
        // Extra header lines, e.g. "Location: /other".
        QList<QByteArray> headers;
        // Keep the connection open and send nothing.
        bool silent = false;
        // The Content-Type field; empty sends none.
        QByteArray content_type = "application/json";
        QByteArray reason = "Answer";
        // Content-Length to declare when it is not the body's size (a body
        // cut short).
        qint64 declared_length = -1;
        // After the answer, keep the connection open instead of closing it.
        bool keep_open = false;
        // Answer only after this many milliseconds.
        int delay_ms = 0;
    };

    HttpTestServer();
    // Answers over TLS with the certificate and key of `tls`.
    explicit HttpTestServer(const QSslConfiguration& tls);
    ~HttpTestServer() override;

    // "http://127.0.0.1:PORT" ("https://" with TLS), without a final "/".
    QString base_url() const;
    quint16 port() const;

    void set_answer(const QString& path, const Answer& answer);
    // A 200 answer with a JSON body.
    void set_json(const QString& path, const QByteArray& body);

    // The paths requested so far, in order.
    QStringList requests;
    // The request lines and header fields as they arrived, one per request,
    // and the bodies (as much as Content-Length announced).
    QList<QByteArray> request_heads;
    QList<QByteArray> request_bodies;

private:
    void start();
    void serve(QTcpSocket* socket);
    void send(QTcpSocket* socket, const Answer& answer, bool head_request);

    QTcpServer* m_server;
    bool m_tls = false;
    QHash<QString, Answer> m_answers;
};
