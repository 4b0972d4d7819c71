#pragma once

#include <QJsonObject>
#include <QString>
#include <QThread>

#include <memory>

class QuillbarrowClient;

// Runs one orchestrator request off the GUI thread: `resolve` once, then
// exactly one of the signals below, and the thread ends. A new request takes
// a new worker.
//
// Made without a parent; the holder keeps a QPointer and lets the worker
// delete itself when its thread has ended. It must never be destroyed while
// it runs: a holder that goes away first calls stop_and_wait.
class QAIWorker : public QThread {
    Q_OBJECT

public:
    QAIWorker(std::shared_ptr<QuillbarrowClient> client, const QString& text, const QJsonObject& state);

    // Deletes the worker once its thread has ended.
    void delete_when_finished();
    // For a holder that goes away: no signal reaches anyone any more, the
    // request is given up, and the call returns when the thread has ended
    // (or after `bound_ms`, the worker then deleting itself when it ends).
    void stop_and_wait(int bound_ms = 3000);

    const std::shared_ptr<QuillbarrowClient> client;
    const QString text;
    const QJsonObject state;

Q_SIGNALS:
    // `resolve` returned this answer. This signal takes the place of the
    // thread's own `finished` in this class's interface; QThread::finished
    // still marks the end of the thread.
    void finished(const QJsonObject& response);
    // `resolve` failed, or its answer was not a JSON object.
    void error(const QString& message);

protected:
    void run() override;
};
