/*
 * Fetches a version file over HTTP on a thread of its own, compares it with the current version
 * and reports the outcome as a signal. run sorts the reply in stages: an HTTP status other than
 * 200, then a failed transfer, then the body, which version_file::evaluate judges. UpdateChecks
 * keeps hold of the started checks so that they can be stopped together, through stop_and_wait on
 * each.
 */
#include "services/update_check_thread.h"

#include "common/log.h"
#include "platform/release_platform.h"
#include "platform/text_error.h"
#include "services/blocking_reply.h"
#include "services/transfer_failure.h"
#include "services/version_file.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QUrl>

#include <utility>

UpdateCheckThread::UpdateCheckThread(const QString& current_version_, const QString& version_url_)
    : QThread(nullptr)
    , current_version(current_version_)
    , version_url(version_url_)
{
}

QString UpdateCheckThread::version_url_for(const QString& website_url, const QString& app_name)
{
    return website_url + QStringLiteral("/updates/") + app_name.toLower() + QStringLiteral("/version.json");
}

void UpdateCheckThread::delete_when_finished()
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void UpdateCheckThread::stop_and_wait(int bound_ms)
{
    // The three result signals are cut one by one; QThread::finished stays connected, as the
    // deletion set up by delete_when_finished depends on it.
    disconnect(this, &UpdateCheckThread::update_available, nullptr, nullptr);
    disconnect(this, &UpdateCheckThread::up_to_date, nullptr, nullptr);
    disconnect(this, &UpdateCheckThread::error, nullptr, nullptr);
    requestInterruption();
    if (!wait(QDeadlineTimer(bound_ms)))
        dlog::warning(QStringLiteral("UpdateCheckThread: still running after %1 ms, left to finish on its own")
                          .arg(bound_ms));
}

void UpdateChecks::keep(UpdateCheckThread* check)
{
    // A QPointer turns null when its check is deleted, so clearing those here keeps the list from
    // growing with every check.
    m_running.removeAll(nullptr);
    m_running.append(check);
}

void UpdateChecks::stop_all()
{
    // The list is emptied before the first wait, so the loop walks a detached copy. The checks are
    // waited for in turn, and their bounds can add up.
    for (const QPointer<UpdateCheckThread>& check : std::exchange(m_running, {})) {
        if (check)
            check->stop_and_wait();
    }
}

void UpdateCheckThread::run()
{
    // Everything network lives on this thread, with a loop of its own.
    QNetworkAccessManager manager;
    // Braces are needed: with parentheses this line would declare a function.
    QNetworkRequest request{QUrl(version_url)};
    request.setTransferTimeout(TIMEOUT_MS);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (QSslSocket::supportsSsl()) {
        request.setSslConfiguration(blocking_reply::verifying_tls());
    }

    QNetworkReply* reply = manager.get(request);
    // A holder that goes away asks the check to stop.
    blocking_reply::wait(reply);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError failure = reply->error();
    const QByteArray body = failure == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    // The text is taken now because the reply is deleted before it is used.
    const QString failure_text = transfer_failure::of_reply(*reply);
    delete reply;

    // With a 404 the client reports an error too, yet this is true and the user sees the HTTP
    // status. Without any status, toInt gives 0 and the failure counts as a network error.
    const bool answered =
        failure == QNetworkReply::NoError || transfer_failure::is_status_error(failure, status.toInt());
    if (status.isValid() && answered) {
        if (status.toInt() != 200) {
            Q_EMIT error(QStringLiteral("Server returned HTTP ") + QString::number(status.toInt())
                         + QStringLiteral(" at ") + version_url);
            return;
        }
    } else if (failure != QNetworkReply::NoError) {
        Q_EMIT error(QStringLiteral("Network error: ") + failure_text);
        return;
    }

    const platform::ReleasePlatform platform = platform::release_platform();
    try {
        const version_file::Outcome outcome = version_file::evaluate(body, current_version, platform.version_file_key);
        switch (outcome.kind) {
        case version_file::Outcome::Kind::NoEntry:
            // A platform without an entry looks the same to the receiver as being up to date; the
            // log line alone tells them apart.
            dlog::info(QStringLiteral("Update check skipped: No configuration found for ") + platform.name
                       + QLatin1Char('.'));
            Q_EMIT up_to_date();
            break;
        case version_file::Outcome::Kind::UpToDate:
            Q_EMIT up_to_date();
            break;
        case version_file::Outcome::Kind::UpdateAvailable:
            Q_EMIT update_available(outcome.latest_version, outcome.target_url, outcome.release_notes);
            break;
        }
    } catch (const version_file::DecodeError& failure_) {
        // An unreadable body counts as a failed transfer, like a broken
        // connection: the answer never arrived as a version file.
        Q_EMIT error(QStringLiteral("Network error: ") + TextError::message_of(failure_));
    } catch (const std::exception& failure_) {
        Q_EMIT error(QStringLiteral("Parsing error: ") + TextError::message_of(failure_));
    }
}
