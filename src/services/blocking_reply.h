#pragma once

#include <QSslConfiguration>

class QNetworkReply;

// What the worker threads that talk HTTP share: they run their request on
// a loop of their own and must give it up when their thread is asked to
// stop.
namespace blocking_reply {

// The default TLS settings with the peer's certificate always checked.
QSslConfiguration verifying_tls();

// Runs a local event loop until `reply` finishes, aborting it as soon as
// the calling thread is asked to stop (looked at every 100 ms).
void wait(QNetworkReply* reply);

} // namespace blocking_reply
