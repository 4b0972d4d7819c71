#include "devices/usb_detector.h"

#include "fake_drives.h"
#include "fake_powershell.h"
#include "log_capture.h"
#include "process_state.h"
#include "test_env.h"
#include "wait_until.h"

#include <QElapsedTimer>

namespace {

using Drive = FakeDrives::Drive;

// Joining the fields keeps the list order, so one comparison checks content and sequence, and a
// mismatch prints readable text.
QStringList texts(const QList<DeviceTriple>& triples)
{
    QStringList result;
    for (const DeviceTriple& triple : triples)
        result.append(triple.path + QLatin1Char('|') + triple.name + QLatin1Char('|') + triple.type);
    return result;
}

Drive removable(const QString& mountpoint, const QString& label)
{
    return {mountpoint, platform::Drives::DRIVE_REMOVABLE, label};
}

// The detector's reports in the order the GUI thread receives them:
// "+path|name|type" for an addition, "-path" for a removal.
class Reports : public QObject {
public:
    explicit Reports(USBDetector& detector)
    {
        // Passing this object as context makes signals from the scanning thread queue up for the
        // thread that owns Reports. The list is therefore changed on that thread alone and needs
        // no lock, but it grows only while an event loop runs there.
        connect(&detector, &USBDetector::device_added, this,
                [this](const QString& path, const QString& name, const QString& type) {
                    items.append(QLatin1Char('+') + path + QLatin1Char('|') + name + QLatin1Char('|') + type);
                });
        connect(&detector, &USBDetector::device_removed, this,
                [this](const QString& path) { items.append(QLatin1Char('-') + path); });
    }

    // QTest::qWait runs the event loop, which is what delivers the queued reports; a plain sleep
    // would see none. More items than asked for also count as success, so callers compare the full
    // list afterwards.
    bool wait_for(qsizetype count, int timeout_ms = 5000)
    {
        const QDeadlineTimer deadline(timeout_ms);
        while (items.size() < count && !deadline.hasExpired())
            QTest::qWait(10);
        return items.size() >= count;
    }

    QStringList items;
};

} // namespace

class TestUsbDetector : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drives_are_picked_and_named_data()
    {
        QTest::addColumn<QString>("mountpoint");
        QTest::addColumn<int>("type"); // -1: the system cannot tell
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("label_readable");
        QTest::addColumn<QString>("opts");
        QTest::addColumn<QStringList>("expected");
        // Within this function the name hides the helper of the same name and means the drive type
        // number.
        const int removable = platform::Drives::DRIVE_REMOVABLE;
        QTest::newRow("labelled") << QStringLiteral("E:\\") << removable << QStringLiteral("BACKUP") << true
                                  << QStringLiteral("rw") << QStringList{QStringLiteral("E:\\|BACKUP (E:)|usb")};
        QTest::newRow("no label") << QStringLiteral("E:\\") << removable << QString() << true << QStringLiteral("rw")
                                  << QStringList{QStringLiteral("E:\\|E:|usb")};
        // An unreadable label differs from the empty one in the row above, yet both fall back to
        // the bare drive letter.
        QTest::newRow("empty card slot") << QStringLiteral("F:\\") << removable << QString() << false
                                         << QStringLiteral("rw") << QStringList{QStringLiteral("F:\\|F:|usb")};
        // A known type outweighs the mount options: this disk is left out although its options
        // contain "removable".
        QTest::newRow("fixed disk") << QStringLiteral("C:\\") << int(platform::Drives::DRIVE_FIXED)
                                    << QStringLiteral("System") << true << QStringLiteral("rw,removable") << QStringList();
        // With the type unknown, the options decide; "removable" or, in the next row, "hotplug" is
        // enough to include the drive.
        QTest::newRow("options say removable") << QStringLiteral("G:\\") << -1 << QStringLiteral("CARD") << true
                                               << QStringLiteral("rw,removable")
                                               << QStringList{QStringLiteral("G:\\|CARD (G:)|usb")};
        QTest::newRow("options say hotplug") << QStringLiteral("H:\\") << -1 << QString() << true
                                             << QStringLiteral("hotplug") << QStringList{QStringLiteral("H:\\|H:|usb")};
        QTest::newRow("options say nothing") << QStringLiteral("/proc") << -1 << QString() << true
                                             << QStringLiteral("rw,nosuid") << QStringList();
        // The bracketed part is the whole mount point here, whereas a Windows root is shown
        // without its backslash, as E: for E:\.
        QTest::newRow("linux mount point") << QStringLiteral("/media/me/STICK") << removable << QStringLiteral("STICK")
                                           << true << QStringLiteral("rw")
                                           << QStringList{QStringLiteral("/media/me/STICK|STICK (/media/me/STICK)|usb")};
    }

    void drives_are_picked_and_named()
    {
        QFETCH(QString, mountpoint);
        QFETCH(int, type);
        QFETCH(QString, label);
        QFETCH(bool, label_readable);
        QFETCH(QString, opts);
        QFETCH(QStringList, expected);
        // Turns the table's plain values into optionals: -1 becomes an unknown type, and an
        // unreadable label becomes no label at all, which is not the same as an empty string.
        Drive drive{mountpoint, type < 0 ? std::nullopt : std::optional<int>(type),
                    label_readable ? std::optional<QString>(label) : std::nullopt, opts};
        FakeDrives drives({QList<Drive>{drive}});
        FakePowershell powershell;
        USBDetector detector;
        QCOMPARE(texts(detector._get_removable_drives()), expected);
    }

    void portable_devices_come_from_the_discovery_answer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("devices");
        QTest::newRow("one phone") << QByteArray("wpd://Phone;;Phone\r\n") << 0
                                   << QStringList{QStringLiteral("wpd://Phone|Phone|android")};
        // Blanks around a line are trimmed and a line that is not a device entry is dropped, but
        // the blank inside "B 2" stays in both path and name.
        QTest::newRow("blanks and noise") << QByteArray("  wpd://A;;A  \r\nnot a device\r\nwpd://B 2;;B 2\r\n") << 0
                                          << QStringList{QStringLiteral("wpd://A|A|android"),
                                                         QStringLiteral("wpd://B 2|B 2|android")};
        // Repeated entries collapse into one, so the same path is not listed twice.
        QTest::newRow("two of one name") << QByteArray("wpd://Twin;;Twin\nwpd://Twin;;Twin\n") << 0
                                         << QStringList{QStringLiteral("wpd://Twin|Twin|android")};
        QTest::newRow("split at the first") << QByteArray("wpd://X;;Y;;Z\n") << 0
                                            << QStringList{QStringLiteral("wpd://X|Y;;Z|android")};
        // A non-zero exit code discards the output even when its lines are well formed.
        QTest::newRow("failed run") << QByteArray("wpd://Phone;;Phone\n") << 1 << QStringList();
        QTest::newRow("nothing") << QByteArray() << 0 << QStringList();
    }

    void portable_devices_come_from_the_discovery_answer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, exit_code);
        QFETCH(QStringList, devices);
        // One ordinary drive is present in every row, which shows that a failed or empty discovery
        // does not cost the drives already found.
        FakeDrives drives({QList<Drive>{removable(QStringLiteral("E:\\"), QStringLiteral("BACKUP"))}});
        FakePowershell powershell;
        powershell.answer(QStringLiteral("discovery"), answer);
        powershell.exit_code(QStringLiteral("discovery"), exit_code);
        USBDetector detector;
        // Drives first, then the devices, each once.
        QCOMPARE(texts(detector._get_removable_drives()), QStringList{QStringLiteral("E:\\|BACKUP (E:)|usb")} + devices);
        QCOMPARE(powershell.calls(QStringLiteral("discovery")), 1);
    }

    void a_missing_powershell_is_one_debug_record_a_run()
    {
        FakeDrives drives({QList<Drive>{removable(QStringLiteral("E:\\"), QString())}});
        LogCapture log;
        const QString text = QStringLiteral("Error scanning WPD devices: No program named powershell was found on PATH.");
        USBDetector detector;
        {
            // The blocks keep the two set-ups apart: this object is gone before FakePowershell is
            // built, and that one before the last EmptyPath.
            EmptyPath nothing;
            for (int scan = 0; scan < 3; ++scan)
                QCOMPARE(texts(detector._get_removable_drives()), QStringList{QStringLiteral("E:\\|E:|usb")});
        }
        {
            FakePowershell powershell;
            detector._get_removable_drives();
        }
        EmptyPath nothing_again;
        detector._get_removable_drives();
        // Four scans ran without the program, three before a scan that had it and one after, and
        // together they leave a single record. The successful run in between does not make the
        // message due again. The filter returns whole lines, so the DEBUG level is checked as
        // well.
        QCOMPARE(log.lines().filter(text), QStringList{QStringLiteral("DEBUG: ") + text});
    }

    void scans_report_what_changed_removals_first()
    {
        const Drive a = removable(QStringLiteral("E:\\"), QStringLiteral("A"));
        const Drive b = removable(QStringLiteral("F:\\"), QStringLiteral("B"));
        const Drive b_relabelled = removable(QStringLiteral("F:\\"), QStringLiteral("B2"));
        // Scan by scan: the first adds A, the second adds B, the third fails and changes nothing,
        // the fourth removes A and the old B and adds B2, the fifth removes B2. That makes six
        // reports. Were the failed scan taken for an empty list, both removals would come early
        // and B2 would still be added.
        FakeDrives drives({QList<Drive>{a}, QList<Drive>{a, b}, std::nullopt, QList<Drive>{b_relabelled},
                           QList<Drive>{}});
        EmptyPath no_devices;
        LogCapture log;
        USBDetector detector;
        // Set before start() so that the scanning thread has the short pause from its first round.
        detector.pause_sleeps = 1;
        Reports reports(detector);
        detector.start();
        QVERIFY(reports.wait_for(6));
        // Seven enumerations go past the five scripted ones, so at least one scan has finished
        // that found the same empty list again, and it must not report anything.
        QVERIFY(wait_until([&] { return drives.enumerations() >= 7; }));
        detector.stop();
        // Reports queued before the thread ended still need the event loop to arrive; without this
        // wait a surplus one would be missed.
        QTest::qWait(50);
        // The relabelled drive keeps its path: its old row goes before the
        // new one comes, so the sidebar ends up with the new name.
        QCOMPARE(reports.items, (QStringList{QStringLiteral("+E:\\|A (E:)|usb"), QStringLiteral("+F:\\|B (F:)|usb"),
                                             QStringLiteral("-E:\\"), QStringLiteral("-F:\\"),
                                             QStringLiteral("+F:\\|B2 (F:)|usb"), QStringLiteral("-F:\\")}));
        // A failure after the first scan is logged as a warning, whereas a failed first scan is
        // logged as an error.
        QVERIFY(log.contains(QStringLiteral("WARNING: Error during USB scan: the partition table cannot be read")));
        QVERIFY(log.contains(QStringLiteral("INFO: USB Device removed: A (E:) at E:\\")));
        QVERIFY(log.contains(QStringLiteral("INFO: USB Device added: B2 (F:) at F:\\")));
    }

    void a_failed_first_scan_reports_everything_at_the_next()
    {
        // The failed scan leaves nothing known, so the drive found by the second scan counts as
        // new and is reported as an addition.
        FakeDrives drives({std::nullopt, QList<Drive>{removable(QStringLiteral("E:\\"), QStringLiteral("A"))}});
        EmptyPath no_devices;
        LogCapture log;
        USBDetector detector;
        detector.pause_sleeps = 1;
        Reports reports(detector);
        detector.start();
        QVERIFY(reports.wait_for(1));
        detector.stop();
        QCOMPARE(reports.items, QStringList{QStringLiteral("+E:\\|A (E:)|usb")});
        QVERIFY(log.contains(QStringLiteral("ERROR: Initial USB scan failed: the partition table cannot be read")));
    }

    void stop_returns_soon_in_every_state()
    {
        {
            USBDetector never_started;
            never_started.stop();
        }
        FakeDrives drives({QList<Drive>{removable(QStringLiteral("E:\\"), QStringLiteral("A"))}});
        {
            // Between scans.
            EmptyPath no_devices;
            USBDetector detector;
            detector.start();
            // The second enumeration shows that the first scan is over and the loop is repeating.
            // The pause length is left at its default here, so stop() has to cut a normal pause
            // short.
            QVERIFY(wait_until([&] { return drives.enumerations() >= 2; }));
            QElapsedTimer clock;
            clock.start();
            detector.stop();
            QVERIFY(clock.elapsed() < 1000);
        }
        // While the discovery runs: it is ended, and the cut scan reports nothing.
        FakePowershell powershell;
        powershell.delay(QStringLiteral("discovery"), 30);
        USBDetector detector;
        Reports reports(detector);
        detector.start();
        // Waits until the delayed discovery has a process id. Stopping earlier could end the
        // detector before the child process exists, and the case would not be tested.
        QVERIFY(wait_until([&] { return powershell.delay_pid(QStringLiteral("discovery"), 1) > 0; }));
        QElapsedTimer clock;
        clock.start();
        detector.stop();
        QVERIFY(clock.elapsed() < 5000);
        QTest::qWait(50);
        // The fake list still offers drive E:, so an empty result means that the interrupted scan
        // dropped the drives it had as well, instead of reporting half an answer.
        QVERIFY(reports.items.isEmpty());
        // Stopping has to end the child process too, not merely stop waiting for it.
        QVERIFY(process_ended(powershell.delay_pid(QStringLiteral("discovery"), 1)));
    }
};

DIRSCOPE_TEST_MAIN(TestUsbDetector)
#include "tst_usb_detector.moc"
