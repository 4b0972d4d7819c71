/*
 * Tells an HTTP error status from a broken transfer and words the failure for the user.
 */
#include "services/transfer_failure.h"

namespace transfer_failure {

bool is_status_error(QNetworkReply::NetworkError code, int status)
{
    // Status 404 with ContentNotFoundError (203) gives true; the same code under status 200 is a
    // failure of the body and gives false.
    if (status < 400)
        return false;
    const int value = int(code);
    return (value >= 201 && value <= 299) || (value >= 401 && value <= 499)
        || code == QNetworkReply::ProtocolInvalidOperationError
        || code == QNetworkReply::ProxyAuthenticationRequiredError;
}

QString described(const QString& client_text, const QString& content_encoding)
{
    const QString text = client_text.trimmed();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char(':')))
        return client_text;
    const QString encoding = content_encoding.trimmed().toLower();
    const QString reason = encoding.isEmpty() || encoding == QLatin1String("identity")
        ? QStringLiteral("no reason given")
        : QStringLiteral("damaged ") + encoding + QStringLiteral(" data");
    // "Error decompressing:" with encoding "GZIP" becomes "Error decompressing: damaged gzip
    // data".
    return text.isEmpty() ? reason : text + QLatin1Char(' ') + reason;
}

QString of_reply(const QNetworkReply& reply)
{
    return described(reply.errorString(), QString::fromLatin1(reply.rawHeader("Content-Encoding")));
}

} // namespace transfer_failure
