#pragma once

#include <QNetworkReply>
#include <QString>

// How a failed HTTP transfer is described to the user, the same wherever the
// program talks HTTP (curl, wget, the update check, the assistant).
namespace transfer_failure {

// True when `code` only reports the answer's error status (404, 500, ...):
// the answer itself arrived and can be read. The client uses the same codes
// for failures of the body (one that does not unpack is a content error), so
// only an answer whose status is an error can carry one as its status.
bool is_status_error(QNetworkReply::NetworkError code, int status);

// `client_text` as it stands, or with a reason added where the client names
// none: it reports a body it could not unpack with nothing after its colon.
// `content_encoding` is the answer's Content-Encoding field.
QString described(const QString& client_text, const QString& content_encoding);

// The description of `reply`'s failure.
QString of_reply(const QNetworkReply& reply);

} // namespace transfer_failure
