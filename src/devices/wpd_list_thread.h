#pragma once

#include <QString>
#include <QThread>
#include <QVariantList>

#include <atomic>

// Lists one folder of a portable device on a thread of its own, with the
// listing script, and hands back its entries as maps (keys "Name", "Path",
// "IsFolder", "Size", "Type", "Date") or an error text: exactly one of the
// two signals, unless the listing is stopped first.
class WPDListThread : public QThread {
    Q_OBJECT

public:
    explicit WPDListThread(const QString& path);
    ~WPDListThread() override;

    // Ends a listing still in progress: PowerShell is not started, or is
    // ended, and the thread then ends without a signal. The caller waits for
    // the thread (wait) afterwards. Any thread may call it.
    void stop();

    const QString path_str;

Q_SIGNALS:
    void results_ready(const QVariantList& items);
    void error_occurred(const QString& message);

protected:
    void run() override;

private:
    std::atomic<bool> m_stop_requested{false};
};
