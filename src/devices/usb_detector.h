#pragma once

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>

// One device as a scan sees it. Two triples are the same device only when
// all three texts are equal.
struct DeviceTriple {
    QString path; // a drive's mount point, or "wpd://" and a device's name
    QString name; // what the sidebar shows
    QString type; // "usb" for a removable drive, "android" for a portable device
    friend bool operator==(const DeviceTriple&, const DeviceTriple&) = default;
};

// Finds the removable drives and portable devices that are plugged in, on a
// thread of its own: a scan at start, another at once, then one 3 seconds
// after the end of each. What appeared since the previous scan leaves
// through `device_added`, what went away through `device_removed`.
class USBDetector : public QThread {
    Q_OBJECT

public:
    explicit USBDetector(QObject* parent = nullptr);
    ~USBDetector() override;

    // Starts the thread. The running flag is set here, before the thread
    // exists, so a stop that comes before the thread has really begun
    // still ends it.
    void start();

    // Clears the running flag and waits for the thread to end: at once
    // between scans, after the scan when one is under way. A script the
    // scan is waiting for is ended; that scan then reports nothing.
    void stop();

    // One scan: the removable drives, then the portable devices, each
    // device once, in the order found. Throws when the partitions cannot be
    // listed.
    QList<DeviceTriple> _get_removable_drives();

    // The triples as the logs show them.
    static QString describe(const QList<DeviceTriple>& triples);

    std::atomic<bool> running{false};
    // The devices of the last successful scan; the detector's thread alone
    // uses it once the thread runs.
    QList<DeviceTriple> current_drives;
    // The pause between scans, in sleeps of 100 ms.
    int pause_sleeps = 30;

Q_SIGNALS:
    void device_added(const QString& path, const QString& name, const QString& type);
    void device_removed(const QString& path);

protected:
    void run() override;

private:
    void add_portable_devices(QList<DeviceTriple>& found);
    void report_changes(const QList<DeviceTriple>& new_drives);

    // A missing PowerShell is said once a run, not at every scan.
    bool m_missing_program_logged = false;
    // The scan was cut short by stop.
    bool m_scan_abandoned = false;
    // Set by stop: a discovery under way is ended.
    std::atomic<bool> m_stopping{false};
};
