#pragma once

#include <QList>
#include <QPointer>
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

// The update checks that one About box owner has started and that may still
// run. Each check deletes itself when it ends; whatever still runs when the
// owner goes is stopped and waited for (stop_all, also on destruction).
class UpdateChecks {
public:
    UpdateChecks() = default;
    ~UpdateChecks() { stop_all(); }
    UpdateChecks(const UpdateChecks&) = delete;
    UpdateChecks& operator=(const UpdateChecks&) = delete;

    // Starts one check of `current_version` against the version file at
    // `version_url`; its outcome reaches `receiver`'s on_update_available,
    // on_up_to_date and on_update_error.
    template <class Receiver>
    UpdateCheckThread* start(Receiver* receiver, const QString& current_version, const QString& version_url)
    {
        auto* check = new UpdateCheckThread(current_version, version_url);
        check->delete_when_finished();
        QObject::connect(check, &UpdateCheckThread::update_available, receiver, &Receiver::on_update_available);
        QObject::connect(check, &UpdateCheckThread::up_to_date, receiver, &Receiver::on_up_to_date);
        QObject::connect(check, &UpdateCheckThread::error, receiver, &Receiver::on_update_error);
        keep(check);
        check->start();
        return check;
    }

    void stop_all();

private:
    void keep(UpdateCheckThread* check);

    QList<QPointer<UpdateCheckThread>> m_running;
};
