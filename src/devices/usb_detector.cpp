/*
 * Polls for removable drives and portable devices and turns the differences between scans into
 * signals. The thread's loop takes a fresh list from `_get_removable_drives`, lets
 * `report_changes` compare it with `current_drives`, then stores it as the base for the next
 * round. Drives come from the platform's partition list, portable devices from a PowerShell script
 * whose output lines are split into triples. Two atomic flags carry a stop into the thread:
 * `running` ends the loop and its pauses, `m_stopping` ends a script being waited for. A scan cut
 * short that way is dropped whole, because its gaps would otherwise look like devices that went
 * away.
 */
#include "devices/usb_detector.h"

#include "devices/device_scripts.h"

#include "common/log.h"
#include "platform/drives.h"
#include "platform/service.h"
#include "platform/text_error.h"

#include <exception>

namespace {

// Scans run one after another on a single thread, so while the script uses up this time no drive
// change is noticed either.
constexpr int DISCOVERY_TIME_LIMIT_MS = 30000;

// Compares whole triples: the same path under two names stays in the list twice. The first find
// keeps its place, so the order is that of discovery.
void add_once(QList<DeviceTriple>& triples, const DeviceTriple& triple)
{
    if (!triples.contains(triple))
        triples.append(triple);
}

} // namespace

USBDetector::USBDetector(QObject* parent)
    : QThread(parent)
{
}

// The thread uses this object's members, so it must have ended before they are destroyed.
USBDetector::~USBDetector()
{
    stop();
}

void USBDetector::start()
{
    // Both flags are set before the thread exists, because the run reads them from its first scan
    // on. A `m_stopping` left over from an earlier stop would end the new run's discovery script
    // at once.
    m_stopping.store(false);
    running.store(true);
    QThread::start();
}

void USBDetector::stop()
{
    // `wait` returns at once for a thread that has ended or was never started, so the destructor
    // can call this again after an explicit stop. It must be called from another thread, since a
    // thread cannot wait for itself.
    m_stopping.store(true);
    running.store(false);
    wait();
}

QString USBDetector::describe(const QList<DeviceTriple>& triples)
{
    QStringList parts;
    for (const DeviceTriple& triple : triples)
        parts.append(QStringLiteral("('") + triple.path + QStringLiteral("', '") + triple.name + QStringLiteral("', '")
                     + triple.type + QStringLiteral("')"));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

void USBDetector::run()
{
    // The first scan announces everything it finds, without a comparison. If it throws,
    // `current_drives` stays as it was, and the loop's next scan reports the devices as changes
    // instead.
    try {
        dlog::debug(QStringLiteral("USBDetector: Performing initial scan..."));
        const QList<DeviceTriple> found = _get_removable_drives();
        if (!m_scan_abandoned) {
            current_drives = found;
            dlog::debug(QStringLiteral("USBDetector: Initial scan found ") + QString::number(current_drives.size())
                        + QStringLiteral(" drives: ") + describe(current_drives));
            for (const DeviceTriple& triple : std::as_const(current_drives))
                Q_EMIT device_added(triple.path, triple.name, triple.type);
        }
    } catch (const std::exception& error) {
        dlog::error(QStringLiteral("Initial USB scan failed: ") + TextError::message_of(error));
    }

    while (running.load()) {
        // The catch sits inside the loop, so a failing scan costs one round and not the thread.
        // `current_drives` is then left alone, and the next good scan is compared with the last
        // good one.
        try {
            const QList<DeviceTriple> new_drives = _get_removable_drives();
            if (!m_scan_abandoned) {
                report_changes(new_drives);
                current_drives = new_drives;
            }
        } catch (const std::exception& error) {
            dlog::warning(QStringLiteral("Error during USB scan: ") + TextError::message_of(error));
        }
        // The pause is cut into short sleeps so that a stop is noticed within about 100 ms instead
        // of after the full 30 x 100 ms = 3 seconds.
        for (int i = 0; i < pause_sleeps && running.load(); ++i)
            msleep(100);
    }
}

void USBDetector::report_changes(const QList<DeviceTriple>& new_drives)
{
    // With A and B known and B and C found, C is added, A is removed and B causes no signal. Both
    // lists are complete before the first signal goes out.
    QList<DeviceTriple> added;
    for (const DeviceTriple& triple : new_drives) {
        if (!current_drives.contains(triple))
            added.append(triple);
    }
    QList<DeviceTriple> removed;
    for (const DeviceTriple& triple : std::as_const(current_drives)) {
        if (!new_drives.contains(triple))
            removed.append(triple);
    }

    // Removals go first: a drive whose name changed (a new label, a card
    // put into an empty slot) keeps its path, and the sidebar must take out
    // the old row before the new one is added, not after.
    if (!removed.isEmpty()) {
        dlog::debug(QStringLiteral("USBDetector: Detected ") + QString::number(removed.size())
                    + QStringLiteral(" removed drives."));
        for (const DeviceTriple& triple : std::as_const(removed)) {
            dlog::info(QStringLiteral("USB Device removed: ") + triple.name + QStringLiteral(" at ") + triple.path);
            // The signal carries the path alone, so a receiver can tell rows apart by nothing
            // else.
            Q_EMIT device_removed(triple.path);
        }
    }
    if (!added.isEmpty()) {
        dlog::debug(QStringLiteral("USBDetector: Detected ") + QString::number(added.size())
                    + QStringLiteral(" new drives."));
        for (const DeviceTriple& triple : std::as_const(added)) {
            dlog::info(QStringLiteral("USB Device added: ") + triple.name + QStringLiteral(" at ") + triple.path);
            Q_EMIT device_added(triple.path, triple.name, triple.type);
        }
    }
}

QList<DeviceTriple> USBDetector::_get_removable_drives()
{
    // `add_portable_devices` sets this flag but does not clear it; without the reset, one
    // abandoned scan would make `run` drop all later ones.
    m_scan_abandoned = false;
    QList<DeviceTriple> found;
    dlog::debug(QStringLiteral("USBDetector: Starting _get_removable_drives scan."));

    const platform::Drives& drives = platform::service<platform::Drives>();
    const QList<platform::Partition> partitions = drives.partitions();
    dlog::debug(QStringLiteral("USBDetector: Found ") + QString::number(partitions.size()) + QStringLiteral(" partitions."));
    for (const platform::Partition& partition : partitions) {
        bool is_removable = false;
        const QString dev_type = QStringLiteral("usb");
        const QString path = partition.mountpoint;
        dlog::debug(QStringLiteral("USBDetector: Checking partition: ") + partition.description());

        // A drive type, when there is one, decides alone. The mount options count only when the
        // platform gives no type.
        const std::optional<int> drive_type = drives.drive_type(partition);
        if (drive_type) {
            dlog::debug(QStringLiteral("USBDetector: Win32 GetDriveType for ") + path + QStringLiteral(" is ")
                        + QString::number(*drive_type));
            if (*drive_type == platform::Drives::DRIVE_REMOVABLE) {
                is_removable = true;
                dlog::debug(QStringLiteral("USBDetector: Marked as removable (DRIVE_REMOVABLE)."));
            }
        } else {
            // This is a search within the whole option text, so "rw,removable" matches.
            is_removable = partition.opts.contains(QStringLiteral("removable"))
                || partition.opts.contains(QStringLiteral("hotplug"));
            dlog::debug(QStringLiteral("USBDetector: Marked as removable (opts: ") + partition.opts + QStringLiteral(")."));
        }

        if (!is_removable)
            continue;
        const QString letter = platform::drive_name(path);
        const std::optional<QString> label = drives.volume_label(path);
        // Label STICK and letter E: give "STICK (E:)"; a missing or empty label gives "E:". The
        // label is part of the name, so relabelling a drive makes it a different triple.
        const QString name = label && !label->isEmpty() ? *label + QStringLiteral(" (") + letter + QLatin1Char(')') : letter;
        dlog::debug(QStringLiteral("USBDetector: Adding drive: Path='") + path + QStringLiteral("', Name='") + name
                    + QStringLiteral("', Type='") + dev_type + QLatin1Char('\''));
        add_once(found, {path, name, dev_type});
    }

    add_portable_devices(found);
    dlog::debug(QStringLiteral("USBDetector: _get_removable_drives finished. Found ") + QString::number(found.size())
                + QStringLiteral(" drives."));
    return found;
}

void USBDetector::add_portable_devices(QList<DeviceTriple>& found)
{
    // Standard exceptions end here, so a failed discovery does not cost the scan the drives
    // already in `found`.
    try {
        dlog::debug(QStringLiteral("USBDetector: Scanning for WPD devices and media folders via PowerShell..."));
        // A discovery that hangs must not end detection for good: it gets
        // a time limit. A stop ends it at once, so closing the window never
        // waits on it; the scan is then dropped.
        const std::optional<device_scripts::Answer> answer = device_scripts::run_device_script(
            device_scripts::discovery_script(), [this] { return m_stopping.load(); }, DISCOVERY_TIME_LIMIT_MS);
        if (!answer) {
            m_scan_abandoned = true;
            return;
        }
        // Nothing is added, but the scan is not marked abandoned: the drives found so far are
        // still reported.
        if (answer->exit_code != 0)
            return;
        const QStringList lines = answer->out.trimmed().split(QLatin1Char('\n'));
        for (const QString& raw : lines) {
            // Trimming each line also removes the carriage return that Windows line ends leave
            // after the split at the newline.
            const QString line = raw.trimmed();
            const qsizetype split = line.indexOf(QStringLiteral(";;"));
            if (split < 0)
                continue;
            const QString path = line.left(split);
            const QString name = line.mid(split + 2);
            const QString type = QStringLiteral("android");
            add_once(found, {path, name, type});
            dlog::debug(QStringLiteral("USBDetector: Found WPD item: Name='") + name + QStringLiteral("', Path='") + path
                        + QStringLiteral("', Type='") + type + QLatin1Char('\''));
        }
    } catch (const device_scripts::ProgramMissing& error) {
        // No PowerShell is the normal case on a system without portable
        // devices: one debug record a run says so, and the log stays clean.
        if (!m_missing_program_logged)
            dlog::debug(QStringLiteral("Error scanning WPD devices: ") + error.text());
        m_missing_program_logged = true;
    } catch (const std::exception& error) {
        dlog::error(QStringLiteral("Error scanning WPD devices: ") + TextError::message_of(error));
    }
}
