/*
 * Has the openssl program write a key and a certificate to a temporary folder, then reads both
 * into a copy of the default TLS configuration. On each failure the reason goes to `why_not`,
 * which must not be null.
 */
#include "self_signed_tls.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

std::optional<QSslConfiguration> self_signed_server_tls(QString* why_not)
{
    if (!QSslSocket::supportsSsl()) {
        *why_not = QStringLiteral("no TLS backend");
        return std::nullopt;
    }
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        *why_not = QStringLiteral("openssl is needed to make a self-signed certificate");
        return std::nullopt;
    }
    // Removed with both PEM files on return; by then the configuration holds what was read from
    // them.
    QTemporaryDir dir;
    const QString key_file = dir.filePath(QStringLiteral("key.pem"));
    const QString cert_file = dir.filePath(QStringLiteral("cert.pem"));
    QProcess make;
    // With -nodes the key has no passphrase, so openssl does not stop to ask for one and QSslKey
    // needs none.
    make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                         "-keyout", key_file, "-out", cert_file});
    QFile key_data(key_file);
    QFile cert_data(cert_file);
    // The files are opened only after openssl has ended with code 0, since they do not exist
    // before it runs.
    if (!make.waitForFinished(30000) || make.exitCode() != 0 || !key_data.open(QIODevice::ReadOnly)
        || !cert_data.open(QIODevice::ReadOnly)) {
        *why_not = QStringLiteral("openssl could not make a certificate");
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPrivateKey(QSslKey(key_data.readAll(), QSsl::Rsa));
    tls.setLocalCertificate(QSslCertificate(cert_data.readAll()));
    return tls;
}
