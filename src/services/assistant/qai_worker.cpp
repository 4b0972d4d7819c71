/*
 * Runs one blocking resolve call on a thread of its own and hands the outcome back as a signal.
 * run does the work on the new thread, while delete_when_finished and stop_and_wait are for the
 * holder's side.
 */
#include "services/assistant/qai_worker.h"

#include "common/log.h"
#include "platform/text_error.h"
#include "services/assistant/quillbarrow_client.h"

#include <QDeadlineTimer>

#include <exception>
#include <utility>

QAIWorker::QAIWorker(std::shared_ptr<QuillbarrowClient> client_, const QString& text_, const QJsonObject& state_)
    : QThread(nullptr)
    , client(std::move(client_))
    , text(text_)
    , state(state_)
{
}

void QAIWorker::delete_when_finished()
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void QAIWorker::stop_and_wait(int bound_ms)
{
    // Naming QAIWorker::finished leaves QThread::finished connected, so a worker that outlasts the
    // wait still deletes itself if delete_when_finished was called.
    disconnect(this, &QAIWorker::finished, nullptr, nullptr);
    disconnect(this, &QAIWorker::error, nullptr, nullptr);
    requestInterruption();
    if (!wait(QDeadlineTimer(bound_ms)))
        dlog::warning(QStringLiteral("QAIWorker: still running after %1 ms, left to finish on its own").arg(bound_ms));
}

void QAIWorker::run()
{
    try {
        // resolve writes app_name into the object it is given, and the member is const, so it gets
        // a copy.
        QJsonObject request_state = state;
        const QJsonValue response = client->resolve(text, request_state);
        // The dialog reads the answer as an object; anything else is
        // refused here and reported like a failed request.
        if (!response.isObject()) {
            Q_EMIT error(QStringLiteral("The orchestrator's answer is not a JSON object."));
            return;
        }
        Q_EMIT finished(response.toObject());
    } catch (const std::exception& failure) {
        Q_EMIT error(TextError::message_of(failure));
    }
}
