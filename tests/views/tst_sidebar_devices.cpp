/*
 * Runs a whole DirscopeApp window against fake drives, PowerShell, volumes and message boxes, and
 * checks which rows devices get in note_list and how an eject ends. Each test makes its fakes
 * before the window, so the window meets them from its constructor on and is gone before they are.
 * Discovery and ejecting finish after the call that starts them, so their results are awaited with
 * wait_until before they are compared.
 */
#include "views/main_window/dirscope_app.h"
#include "views/main_window/file_manager_settings.h"
#include "views/tabs/browser_tab.h"

#include "fake_drives.h"
#include "fake_powershell.h"
#include "fake_prompter.h"
#include "log_capture.h"
#include "test_env.h"
#include "wait_until.h"

#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTreeView>

#include <thread>

namespace {

using Drive = FakeDrives::Drive;

// The mark that leads a device row's text: DISK for the kind "usb", PHONE for "android".
const QString DISK = QStringLiteral("\U0001F4BE ");
const QString PHONE = QStringLiteral("\U0001F4F1 ");

// The rows after the Quick Access entries as "text=path=kind".
QStringList device_rows(const DirscopeApp& window)
{
    QStringList result;
    for (int row = 0; row < window.note_list->count(); ++row) {
        const QListWidgetItem* item = window.note_list->item(row);
        const QString kind = item->data(Qt::UserRole + 1).toString();
        // Only device rows carry a kind in Qt::UserRole + 1, so the test drops the Quick Access
        // entries and keeps the list's order.
        if (!kind.isEmpty())
            result.append(item->text() + QLatin1Char('=') + item->data(Qt::UserRole).toString() + QLatin1Char('=') + kind);
    }
    return result;
}

// The first row whose stored path equals the given text exactly, or null. The list still owns the
// item, so the pointer dies with the row.
QListWidgetItem* row_with_path(const DirscopeApp& window, const QString& path)
{
    for (int row = 0; row < window.note_list->count(); ++row) {
        if (window.note_list->item(row)->data(Qt::UserRole).toString() == path)
            return window.note_list->item(row);
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots as tests, with init() before each one; a slot ending in _data
// supplies the rows for the slot of the same name.
class TestSidebarDevices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        std::unique_ptr<QSettings> settings(fm_settings::open());
        // Windows of different tests share this store, so it is emptied to keep one test's state
        // from reaching the next window.
        settings->clear();
        settings->sync();
    }

    void devices_plugged_in_at_start_follow_the_quick_access_entries()
    {
        // The fixed drive is there to be left out: only the removable one may get a row.
        FakeDrives drives({QList<Drive>{{QStringLiteral("/media/me/BACKUP"), platform::Drives::DRIVE_REMOVABLE,
                                         QStringLiteral("BACKUP")},
                                        {QStringLiteral("/"), platform::Drives::DRIVE_FIXED, QString()}}});
        FakePowershell powershell;
        // One device in the reply: the path before ";;", the name to show after it.
        powershell.answer(QStringLiteral("discovery"), "wpd://Phone;;Phone\r\n");
        DirscopeApp window;
        // Four Quick Access entries, the drive and the phone make six rows, so the devices sit at
        // 4 and 5, right after "Downloads" at 3.
        QVERIFY(wait_until([&] { return window.note_list->count() == 6; }));
        QCOMPARE(window.note_list->item(3)->text(), QStringLiteral("Downloads"));
        QCOMPARE(device_rows(window),
                 (QStringList{DISK + QStringLiteral("BACKUP (/media/me/BACKUP)=/media/me/BACKUP=usb"),
                              PHONE + QStringLiteral("Phone=wpd://Phone=android")}));

        // A click shows the device in the current tab's device view.
        window.note_list->itemClicked(window.note_list->item(5));
        auto* tab = qobject_cast<BrowserTab*>(window.tabs->currentWidget());
        QCOMPARE(tab->get_current_path(), QStringLiteral("wpd://Phone"));
        QCOMPARE(tab->get_active_view(), tab->wpd_view);
        QVERIFY(wait_until([&] { return powershell.calls(QStringLiteral("listing")) == 1; }));
    }

    void rows_come_and_go_by_path()
    {
        // With no drives or devices to find, the rows change only through the calls below.
        FakeDrives drives;
        EmptyPath no_devices;
        DirscopeApp window;
        // After the window, which sets the log level at start.
        LogCapture log;
        // Counted rather than written as a number, so the test holds for any set of Quick Access
        // entries.
        const int quick_access = window.note_list->count();

        window.add_usb_device(QStringLiteral("/media/x"), QStringLiteral("X"), QStringLiteral("usb"));
        // The path is the key: a second add with another label is skipped, and the row keeps the
        // text "X".
        window.add_usb_device(QStringLiteral("/media/x"), QStringLiteral("X again"), QStringLiteral("usb"));
        // A Quick Access folder's path is taken already.
        window.add_usb_device(QDir::homePath(), QStringLiteral("Home drive"), QStringLiteral("usb"));
        window.add_usb_device(QStringLiteral("wpd://Cam"), QStringLiteral("Cam"), QStringLiteral("android"));
        QCOMPARE(device_rows(window), (QStringList{DISK + QStringLiteral("X=/media/x=usb"),
                                                   PHONE + QStringLiteral("Cam=wpd://Cam=android")}));
        QVERIFY(log.contains(QStringLiteral("DEBUG: USB device at path '/media/x' already in Quick Access. Skipping.")));
        QVERIFY(log.contains(QStringLiteral("INFO: Added 'X' to Quick Access.")));

        // A Quick Access entry is not removed by its path. The count stays at the start value plus
        // two, for X and Cam.
        window.remove_usb_device(QDir::homePath());
        QCOMPARE(window.note_list->count(), quick_access + 2);
        window.remove_usb_device(QStringLiteral("/media/x"));
        // A path without a row changes nothing.
        window.remove_usb_device(QStringLiteral("/media/nothing"));
        QCOMPARE(device_rows(window), QStringList{PHONE + QStringLiteral("Cam=wpd://Cam=android")});
        QVERIFY(log.contains(QStringLiteral("INFO: Removed device at '/media/x' from Quick Access.")));

        // A drive that got a new label: its old row goes, then the new one comes.
        window.add_usb_device(QStringLiteral("/media/y"), QStringLiteral("OLD"), QStringLiteral("usb"));
        // Without this removal the next add would find the path taken and leave "OLD" in place.
        window.remove_usb_device(QStringLiteral("/media/y"));
        window.add_usb_device(QStringLiteral("/media/y"), QStringLiteral("NEW"), QStringLiteral("usb"));
        // The new row goes to the end, so Cam, added earlier, now comes first.
        QCOMPARE(device_rows(window), (QStringList{PHONE + QStringLiteral("Cam=wpd://Cam=android"),
                                                   DISK + QStringLiteral("NEW=/media/y=usb")}));
    }

    void eject_reports_its_outcome_data()
    {
        // lock_ok decides whether the fake volume can be locked, and with it which message the
        // user gets.
        QTest::addColumn<bool>("lock_ok");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("ejected") << true << QStringLiteral("Eject Success")
                                 << QStringLiteral("Device at E:\\ has been safely ejected.");
        QTest::newRow("in use") << false << QStringLiteral("Eject Error")
                                << QStringLiteral("Failed to eject device at E:\\.\n\n\n\nIt may be in use by another program.");
    }

    void eject_reports_its_outcome()
    {
        QFETCH(bool, lock_ok);
        QFETCH(QString, title);
        QFETCH(QString, text);
        FakeDrives drives;
        FakeVolumeControl volumes;
        volumes.lock_ok = lock_ok;
        EmptyPath no_devices;
        FakePrompter prompter;
        DirscopeApp window;
        window.add_usb_device(QStringLiteral("E:\\"), QStringLiteral("BACKUP (E:)"), QStringLiteral("usb"));
        // The button acts on the current row, so the device has to be selected before the button
        // reads "Eject USB".
        window.note_list->setCurrentItem(row_with_path(window, QStringLiteral("E:\\")));
        QCOMPARE(window.btn_remove_quick->text(), QStringLiteral("Eject USB"));
        window.btn_remove_quick->click();

        // The progress dialog has to be up when the click returns; the outcome comes later and is
        // waited for.
        QVERIFY(window.progress_dialog);
        QCOMPARE(window.progress_dialog->windowTitle(), QStringLiteral("Ejecting"));
        QCOMPARE(window.progress_dialog->labelText(), QStringLiteral("Ejecting USB device..."));
        QCOMPARE(window.progress_dialog->windowModality(), Qt::WindowModal);
        QVERIFY(wait_until([&] { return !prompter.boxes.isEmpty(); }));
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes.first().title, title);
        QCOMPARE(prompter.boxes.first().kind, lock_ok ? QStringLiteral("information") : QStringLiteral("warning"));
        QCOMPARE(prompter.boxes.first().text, text);
        // The message box can appear while the dialog and the thread are still set, so their end
        // is awaited separately.
        QVERIFY(wait_until([&] { return !window.progress_dialog && !window.eject_thread; }));
        // The row goes only when the detector finds the drive gone.
        QVERIFY(row_with_path(window, QStringLiteral("E:\\")));
    }

    void a_cancelled_eject_goes_on_unheard()
    {
        FakeDrives drives;
        FakeVolumeControl volumes;
        // Holds the eject at the lock step until release(), so the cancel surely arrives while it
        // is still running.
        volumes.hold_lock = true;
        EmptyPath no_devices;
        FakePrompter prompter;
        DirscopeApp window;
        LogCapture log;
        window.eject_usb_device(QStringLiteral("E:\\"));
        // A QPointer turns null if the window deletes the dialog, where a plain pointer would
        // dangle.
        const QPointer<QProgressDialog> dialog = window.progress_dialog;
        dialog->findChild<QPushButton*>()->click();
        QVERIFY(log.contains(QStringLiteral("INFO: Eject cancelled by user.")));
        volumes.release();
        QVERIFY(wait_until([&] { return !window.eject_thread; }));
        // Lets the event loop run a little longer, so that a late message box would show up before
        // the check that there is none.
        QTest::qWait(50);
        QVERIFY(prompter.boxes.isEmpty());
        // Cancelling silences the eject but does not cut it short: the volume is still closed as
        // the last step.
        QCOMPARE(volumes.steps().last(), QStringLiteral("close"));
        QCOMPARE(log.count(QStringLiteral("Eject cancelled by user.")), 1);
    }

    void closing_the_window_waits_for_an_eject_and_the_detector()
    {
        FakeDrives drives;
        FakeVolumeControl volumes;
        volumes.hold_lock = true;
        EmptyPath no_devices;
        FakePrompter prompter;
        auto window = std::make_unique<DirscopeApp>();
        window->eject_usb_device(QStringLiteral("E:\\"));
        // Closing before the worker reaches the lock would not test a window that goes away in the
        // middle of an eject.
        QVERIFY(wait_until([&] { return volumes.steps().contains(QStringLiteral("lock")); }));
        window->close();
        // The detector has already stopped when close() returns.
        QVERIFY(!window->usb_detector->isRunning());
        // The release must come from another thread, because the main thread is blocked in reset()
        // until the eject ends. The delay gives reset() time to start waiting first.
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            volumes.release();
        });
        window.reset();
        // The thread uses volumes by reference, so it must end before that object does.
        releaser.join();
        QCOMPARE(volumes.steps().last(), QStringLiteral("close"));
        QTest::qWait(50);
        QVERIFY(prompter.boxes.isEmpty());
    }
};

DIRSCOPE_TEST_MAIN(TestSidebarDevices)
#include "tst_sidebar_devices.moc"
