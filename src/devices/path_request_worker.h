#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <optional>

// First-in-first-out queue of paths shared by the GUI thread, which puts,
// and one worker thread, which takes with a bounded wait.
class PathQueue {
public:
    void put(const QString& path);
    // The next path, or nothing when none arrives within `timeout_ms`.
    // Nothing is taken while `hold` is set, also when it is set during the wait.
    std::optional<QString> take(int timeout_ms, const std::atomic<bool>& hold);

private:
    QMutex m_mutex;
    QWaitCondition m_arrived;
    std::deque<QString> m_items;
};

// What the thumbnail and folder-size workers have in common: a request queue
// that lets each path through once per run, a pause that holds back the next
// request, and a running flag that `stop` clears before waiting for the
// thread. Subclasses implement `run` on top of `next_request`.
//
// Only the GUI thread requests, pauses and stops.
class PathRequestWorker : public QThread {
public:
    ~PathRequestWorker() override;

    // Writes "<class> paused state set to: True/False" at debug level, then
    // stores the flag. A request already being handled runs to its end.
    void set_paused(bool paused);

    // Clears the running flag and waits, without a time limit, until the
    // thread has finished. Returns at once when it never started or has ended.
    void stop();

    bool is_running() const { return running.load(); }

protected:
    explicit PathRequestWorker(QString class_name);

    // Queues `path` unless it was ever requested of this worker before.
    void request_once(const QString& path);

    // One idle pass of the loop: sleeps 0.1 s while paused, otherwise waits
    // up to 0.1 s for the next path. Nothing means "look at the flags again".
    std::optional<QString> next_request();

    PathQueue queue;
    // True from construction: a stop that comes before the thread has really
    // started still ends it, since the thread never sets the flag itself.
    std::atomic<bool> running{true};
    // Every path ever requested; touched by the GUI thread only.
    QSet<QString> _processed;
    std::atomic<bool> _paused{false};

private:
    QString m_class_name;
};
