/*
 * Runs USBEjectThread against fake drives and a fake volume, then checks its result signal, its
 * log and the order of the volume steps. outcomes_data() fills a table and outcomes() fetches the
 * columns by name, so a column renamed in one must be renamed in the other. The fakes are set up
 * before the thread is constructed, and the signal recorder is attached before start(), so an
 * early result is not missed.
 */
#include "devices/usb_eject_thread.h"

#include "fake_drives.h"
#include "log_capture.h"
#include "received_signals.h"
#include "test_env.h"

namespace {

// Brings its own blank line. A failure without a reason therefore has four newlines in a row: two
// from the "Failed to eject" text and two from here.
const QString IN_USE = QStringLiteral("\n\nIt may be in use by another program.");

} // namespace

class TestUsbEjectThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outcomes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("partitions_readable");
        QTest::addColumn<QString>("open_error");
        QTest::addColumn<bool>("lock_ok");
        QTest::addColumn<bool>("eject_ok");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");

        // The full order once the lock is held. A refused eject expects the same list, because the
        // volume is closed after a failure too.
        const QStringList all{QStringLiteral("open E:"), QStringLiteral("lock"), QStringLiteral("dismount"),
                              QStringLiteral("eject"), QStringLiteral("close")};
        QTest::newRow("ejected") << QStringLiteral("E:\\") << true << QString() << true << true << all << true
                                 << QStringLiteral("Device at E:\\ has been safely ejected.") << QString();
        QTest::newRow("no trailing backslash") << QStringLiteral("E:") << true << QString() << true << true << all
                                               << true << QStringLiteral("Device at E: has been safely ejected.")
                                               << QString();
        // Without the lock, dismount and eject must not be tried, though eject_ok is true here;
        // the opened volume is still closed.
        QTest::newRow("in use") << QStringLiteral("E:\\") << true << QString() << false << true
                                << QStringList{QStringLiteral("open E:"), QStringLiteral("lock"), QStringLiteral("close")}
                                << false << QStringLiteral("Failed to eject device at E:\\.\n\n") + IN_USE << QString();
        QTest::newRow("eject refused") << QStringLiteral("E:\\") << true << QString() << true << false << all << false
                                       << QStringLiteral("Failed to eject device at E:\\.\n\n") + IN_USE << QString();
        // Nothing was opened, so no close follows. The reason stands in the message before the
        // hint and is also logged.
        QTest::newRow("no such drive") << QStringLiteral("Q:\\") << true << QStringLiteral("No file system is mounted at Q:")
                                       << true << true << QStringList{QStringLiteral("open Q:")} << false
                                       << QStringLiteral("Failed to eject device at Q:\\.\n\nNo file system is mounted at Q:")
                                              + IN_USE
                                       << QStringLiteral("ERROR: Eject failed for Q:\\: No file system is mounted at Q:");
        // The flags for opening, locking and ejecting are all good, so the failure can come from
        // the scan alone, and no volume step may be taken.
        QTest::newRow("partitions unreadable") << QStringLiteral("E:\\") << false << QString() << true << true
                                               << QStringList() << false
                                               << QStringLiteral("Failed to find device info: the partition table cannot be read")
                                               << QString();
    }

    void outcomes()
    {
        QFETCH(QString, path);
        QFETCH(bool, partitions_readable);
        QFETCH(QString, open_error);
        QFETCH(bool, lock_ok);
        QFETCH(bool, eject_ok);
        QFETCH(QStringList, steps);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, logged);

        // An empty list is a scan that worked and found no drives, and the eject still goes ahead;
        // nullopt is a scan that failed.
        FakeDrives drives({partitions_readable ? FakeDrives::Scan(QList<FakeDrives::Drive>{}) : std::nullopt});
        FakeVolumeControl volumes;
        if (!open_error.isEmpty())
            volumes.open_error = open_error;
        volumes.lock_ok = lock_ok;
        volumes.eject_ok = eject_ok;
        LogCapture log;

        USBEjectThread thread(path);
        ReceivedSignals results(&thread, &USBEjectThread::result);
        thread.start();
        QVERIFY(results.wait());
        QVERIFY(thread.wait(5000));
        // Leaves time for a second signal to arrive, so that the count below would catch it.
        QTest::qWait(20);
        QCOMPARE(results.count(), 1);
        QCOMPARE(results.at(0).at(0).toBool(), success);
        QCOMPARE(results.at(0).at(1).toString(), message);
        QCOMPARE(volumes.steps(), steps);
        QVERIFY(log.contains(QStringLiteral("INFO: Attempting to eject device at path: ") + path));
        if (!logged.isEmpty())
            QVERIFY2(log.contains(logged), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }
};

DIRSCOPE_TEST_MAIN(TestUsbEjectThread)
#include "tst_usb_eject_thread.moc"
