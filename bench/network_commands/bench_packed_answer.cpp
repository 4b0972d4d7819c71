// `curl URL` (the body shown on the screen) of a small answer sent with
// Content-Encoding: gzip that unpacks to far more (200 MB by default, about
// 200 KB packed), in lines of 64 characters and as one line, each timed
// inside a terminal tab shown offscreen, with the peak memory of that run.
// Beside it, in the same run, a bare QNetworkAccessManager that unpacks the
// same answer and drops it.
//
//   bench_packed_answer [MB]      (default 200)
//
// Goal: each curl run within 10 s and under 400 MB at its peak, ending with
// the message that names the limit once the body unpacks past it.

#include "bench_support.h"
#include "terminal/commands/curl.h"
#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>

#include <zlib.h>

#include <cstdio>

namespace {

// `size` bytes of `line` repeated, as one gzip member, made without ever
// holding the unpacked text.
QByteArray gzip_of_repeated(const QByteArray& line, qint64 size)
{
    z_stream stream {};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const QByteArray block = line.repeated(std::max<qsizetype>(1, (1 << 16) / line.size()));
    QByteArray packed;
    char out[1 << 16];
    qint64 left = size;
    int status = Z_OK;
    do {
        const qint64 take = std::min<qint64>(left, block.size());
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
        stream.avail_in = uInt(take);
        left -= take;
        const int flush = left > 0 ? Z_NO_FLUSH : Z_FINISH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            status = deflate(&stream, flush);
            packed.append(out, qsizetype(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (status != Z_STREAM_END);
    deflateEnd(&stream);
    return packed;
}

// Answers every request with `body` as packed text, on a thread of its own.
class PackedServer : public QObject {
public:
    explicit PackedServer(const QByteArray& body)
        : m_body(body)
    {
    }

    quint16 start(QThread& thread)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\n"
                                  "Content-Length: "
                                  + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.moveToThread(&thread);
        moveToThread(&thread);
        return m_server.serverPort();
    }

private:
    QByteArray m_body;
    QTcpServer m_server;
};

struct Run {
    double ms = 0;
    double peak_mb = 0;
    QString last_line;
};

Run run_curl(const QString& folder, const QString& url)
{
    TerminalSession session(nullptr, folder);
    show_as_a_terminal_tab(session);
    reset_peak_memory();
    QElapsedTimer timer;
    timer.start();
    session.execute_command_line(QStringLiteral("curl ") + url, false);
    QApplication::processEvents();
    Run run;
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    run.peak_mb = peak_memory_mb();
    run.last_line = session.output_area->toPlainText().split(QLatin1Char('\n')).last();
    return run;
}

// The bare client: unpacks the whole answer and drops it as it arrives.
Run run_bare(const QString& url)
{
    reset_peak_memory();
    QElapsedTimer timer;
    timer.start();
    qint64 size = 0;
    {
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(url)};
        request.setDecompressedSafetyCheckThreshold(-1);
        QNetworkReply* reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { size += reply->readAll().size(); });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        size += reply->readAll().size();
        delete reply;
    }
    Run run;
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    run.peak_mb = peak_memory_mb();
    run.last_line = QString::number(size) + QStringLiteral(" bytes unpacked");
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const qint64 size = megabytes << 20;
    const bool past_limit = size > curl_command::SHOWN_PACKED_BODY_LIMIT;
    QTemporaryDir work;

    std::printf("curl of a packed text answer that unpacks to %lld MB; goal: each curl run < 10 s and < 400 MB\n",
                static_cast<long long>(megabytes));
    bool all_good = true;
    const struct {
        const char* name;
        QByteArray line;
    } shapes[] = {
        {"lines of 64", QByteArray(63, 'x') + '\n'},
        {"one line", QByteArray(64, 'x')},
    };
    for (const auto& shape : shapes) {
        const QByteArray packed = gzip_of_repeated(shape.line, size);
        QThread server_thread;
        PackedServer server(packed);
        const QString url = QStringLiteral("http://127.0.0.1:%1/packed.txt").arg(server.start(server_thread));
        server_thread.start();

        const Run curl = run_curl(work.path(), url);
        const Run bare = run_bare(url);
        server_thread.quit();
        server_thread.wait();

        const bool stopped = curl.last_line.contains(QLatin1String("curl: packed answer unpacks to more than"));
        const bool good = curl.ms < 10000 && curl.peak_mb < 400 && stopped == past_limit;
        all_good = all_good && good;
        std::printf("%-12s %7lld KB packed   curl %8.1f ms, peak %6.0f MB   bare QNetworkAccessManager %8.1f ms, "
                    "peak %6.0f MB   ratio %.2f   %s\n    curl's last line: %s\n",
                    shape.name, static_cast<long long>(packed.size() / 1024), curl.ms, curl.peak_mb, bare.ms,
                    bare.peak_mb, curl.ms / std::max(0.1, bare.ms), good ? "goal met" : "GOAL MISSED",
                    qPrintable(curl.last_line.left(100)));
    }
    return all_good ? 0 : 1;
}
