#pragma once

#include <QSslConfiguration>
#include <QString>

#include <optional>

// A server-side TLS configuration with a fresh self-signed certificate for
// 127.0.0.1, which no system trusts: clients that verify must refuse it.
// Nothing, with the reason in `why_not`, when there is no TLS backend or no
// openssl program to make the certificate.
std::optional<QSslConfiguration> self_signed_server_tls(QString* why_not);
