/*
 * Blocks a worker thread on one network reply while that thread's events keep running, and
 * supplies the TLS settings for such requests.
 */
#include "services/blocking_reply.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

namespace blocking_reply {

QSslConfiguration verifying_tls()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return tls;
}

void wait(QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, reply, [reply] {
        if (QThread::currentThread()->isInterruptionRequested())
            reply->abort();
    });
    watch.start(100);
    // A reply that finished before the connection above will not signal again, so entering the
    // loop would hang.
    if (!reply->isFinished())
        loop.exec();
    watch.stop();
}

} // namespace blocking_reply
