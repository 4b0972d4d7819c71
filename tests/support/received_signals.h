#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QTest>
#include <QVariant>

#include <type_traits>

// Records a worker thread's signals on the test's own thread. Unlike
// QSignalSpy, which records on the emitting thread, nothing arrives between
// two looks at the list: results come in only while `wait` runs the loop.
class ReceivedSignals : public QObject {
public:
    template <class Sender, class... Args>
    ReceivedSignals(Sender* sender, void (Sender::*signal)(Args...))
    {
        connect(sender, signal, this, [this](Args... args) {
            m_items.append(QVariantList{QVariant::fromValue(std::decay_t<Args>(args))...});
        }, Qt::QueuedConnection);
    }

    qsizetype count() const { return m_items.size(); }
    const QVariantList& at(qsizetype i) const { return m_items.at(i); }

    // Runs the event loop until one more signal has arrived or the time is up.
    bool wait(int timeout_ms = 5000)
    {
        const qsizetype before = count();
        const QDeadlineTimer deadline(timeout_ms);
        while (count() == before && !deadline.hasExpired())
            QTest::qWait(5);
        return count() > before;
    }

private:
    QList<QVariantList> m_items;
};
