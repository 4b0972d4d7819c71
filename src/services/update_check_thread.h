#pragma once

#include <QString>
#include <QThread>

// One look at the maker's version file, off the GUI thread. `start` runs one
// check, which ends with exactly one of the three signals. A new check takes
// a new object.
//
// Made without a parent. The holder keeps a QPointer and lets the object
// delete itself when it finishes (delete_when_finished); it must never be
// destroyed while it runs, so a holder that goes away first calls
// stop_and_wait.
class UpdateCheckThread : public QThread {
    Q_OBJECT

public:
    // Seconds without progress (connecting, or between two reads) after
    // which the check gives up.
    static constexpr int TIMEOUT_MS = 5000;

    UpdateCheckThread(const QString& current_version, const QString& version_url);

    // The address of the version file for an application: the site, then
    // "/updates/", the name in lower case and "/version.json".
    static QString version_url_for(const QString& website_url, const QString& app_name);

    // Deletes the object (on its own thread's owner, the GUI thread) once
    // the check has ended.
    void delete_when_finished();

    // For a holder that goes away: no more signals reach anyone, the
    // request is abandoned, and the call returns once the thread has ended
    // (or after `bound_ms`; the object then deletes itself when it ends).
    void stop_and_wait(int bound_ms = 3000);

    const QString current_version;
    const QString version_url;

Q_SIGNALS:
    void update_available(const QString& latest_version, const QString& target_url, const QString& release_notes);
    void up_to_date();
    void error(const QString& message);

protected:
    void run() override;
};
