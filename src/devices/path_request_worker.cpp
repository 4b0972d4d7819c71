/*
 * Hands paths from the requesting thread to a worker thread and ends that thread on demand.
 * `request_once` drops repeats and puts the rest into the mutex-guarded `PathQueue`; the worker's
 * loop draws them out through `next_request`. Its waits are short, so changes made by `set_paused`
 * and `stop` are noticed without a wake-up.
 */
#include "devices/path_request_worker.h"

#include "common/log.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

void PathQueue::put(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_items.push_back(path);
    m_arrived.wakeOne();
}

std::optional<QString> PathQueue::take(int timeout_ms, const std::atomic<bool>& hold)
{
    QMutexLocker lock(&m_mutex);
    const QDeadlineTimer deadline(timeout_ms);
    while (m_items.empty() || hold.load()) {
        // One deadline covers the whole loop, so wake-ups while `hold` is set cannot stretch the
        // wait beyond `timeout_ms`.
        if (!m_arrived.wait(&m_mutex, deadline))
            break;
    }
    // Checked again after a timeout; a held path stays queued.
    if (m_items.empty() || hold.load())
        return std::nullopt;
    QString path = std::move(m_items.front());
    m_items.pop_front();
    return path;
}

PathRequestWorker::PathRequestWorker(QString class_name)
    : m_class_name(std::move(class_name))
{
}

PathRequestWorker::~PathRequestWorker()
{
    stop();
}

void PathRequestWorker::request_once(const QString& path)
{
    if (_processed.contains(path))
        return;
    _processed.insert(path);
    queue.put(path);
}

void PathRequestWorker::set_paused(bool paused)
{
    dlog::debug(m_class_name + QStringLiteral(" paused state set to: ") + dlog::bool_text(paused));
    _paused.store(paused);
}

void PathRequestWorker::stop()
{
    running.store(false);
    wait();
}

std::optional<QString> PathRequestWorker::next_request()
{
    static constexpr int POLL_MS = 100;
    if (_paused.load()) {
        msleep(POLL_MS);
        return std::nullopt;
    }
    // A pause that comes while the thread waits for a path must hold back
    // the path that arrives next, so the wait looks at the flag too.
    return queue.take(POLL_MS, _paused);
}
