#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <optional>

// Copies one file of a portable-device folder into a new temporary folder
// ("dirscope-" and random characters in the system's temporary folder) with
// the copy script, on a thread of its own, and reports the copy's local path
// or why it failed: exactly one signal per run, unless it is stopped. After
// `copy_finished` the temporary folder is the caller's to remove (cleanup);
// after a failure the thread has removed it itself.
class WPDCopyThread : public QThread {
    Q_OBJECT

public:
    WPDCopyThread(const QString& wpd_path, const QString& filename);
    ~WPDCopyThread() override;

    std::optional<QString> get_temp_dir() const { return _temp_dir; }

    // Removes the temporary folder with all in it, if there is one; may be
    // called more than once.
    void cleanup();

    // Ends the copy: its script is ended, its temporary folder removed, and
    // neither signal comes. The caller waits for the thread afterwards.
    void stop();

    const QString wpd_path;
    const QString filename;

Q_SIGNALS:
    void copy_finished(const QString& local_path);
    void error_occurred(const QString& message);

protected:
    void run() override;

private:
    std::optional<QString> _temp_dir;
    std::atomic<bool> m_stop_requested{false};
};
