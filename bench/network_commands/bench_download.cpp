// wget and curl -o saving a large body from a server on 127.0.0.1, each
// timed inside a terminal session, beside a bare QNetworkAccessManager that
// writes the same body to a file as it arrives, in the same run. The peak
// memory shows that the body is never held whole.
//
//   bench_download [MB]      (default 256)

#include "bench_support.h"
#include "stream_server.h"
#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <cstdio>

namespace {


// The bare client: GET, and every piece written to `path` as it arrives.
double bare_download(const QString& url, const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    QNetworkAccessManager manager;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { file.write(reply->readAll()); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    file.write(reply->readAll());
    file.close();
    delete reply;
    return double(timer.nsecsElapsed()) / 1e6;
}

double session_download(TerminalSession& session, const QString& line)
{
    QElapsedTimer timer;
    timer.start();
    session.execute_command_line(line, false);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
    const qint64 size = megabytes << 20;

    const StreamServer server(size, 'x', "application/octet-stream", true);
    const QString url = server.url(QStringLiteral("/body.bin"));

    QTemporaryDir work;
    const double memory_before = peak_memory_mb();
    double bare_ms = 1e12;
    double wget_ms = 1e12;
    double curl_ms = 1e12;
    TerminalSession session(nullptr, work.path());
    for (int run = 0; run < 3; ++run) {
        wget_ms = std::min(wget_ms, session_download(session, QStringLiteral("wget -O wget.bin ") + url));
        curl_ms = std::min(curl_ms, session_download(session, QStringLiteral("curl -o curl.bin ") + url));
    }
    // Measured before the bare client runs, which lets Qt buffer freely.
    const double memory_after = peak_memory_mb();
    for (int run = 0; run < 3; ++run)
        bare_ms = std::min(bare_ms, bare_download(url, work.filePath(QStringLiteral("bare.bin"))));

    bool complete = true;
    for (const char* name : {"bare.bin", "wget.bin", "curl.bin"})
        complete = complete && QFileInfo(work.filePath(QString::fromLatin1(name))).size() == size;

    std::printf("%lld MB body from 127.0.0.1, best of 3\n", static_cast<long long>(megabytes));
    std::printf("wget -O %9.1f ms   curl -o %9.1f ms   bare QNetworkAccessManager %9.1f ms   ratios %.2f / %.2f   "
                "peak memory of wget and curl %.0f MB (%.0f MB before)   all files complete: %s\n",
                wget_ms, curl_ms, bare_ms, wget_ms / std::max(0.1, bare_ms), curl_ms / std::max(0.1, bare_ms),
                memory_after, memory_before, complete ? "yes" : "NO");
    return complete ? 0 : 1;
}
