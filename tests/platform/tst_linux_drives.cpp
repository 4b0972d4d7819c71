/*
 * Runs the Linux drive code against a temporary tree instead of the real machine. Mount tables are
 * plain text, sysfs is a small tree of files and links, and the eject tools are shell scripts in
 * the tree's bin folder, which is all that PATH names during an eject test. The scripts add their
 * arguments to calls.log, so a test can compare which tools ran, in which order and with what. The
 * refusal tests expect an error from opening the volume and no log at all.
 */
#include "platform/linux/linux_drives.h"
#include "platform/platform_error.h"

#include "scoped_env.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QFile>

using namespace platform;

namespace {

// A program that writes its arguments, one a line, to a log beside it and
// exits with `code`, printing `text`.
void fake_tool(const TempTree& tree, const QString& name, int code, const QString& text = QString())
{
    const QString path = tree.path(QStringLiteral("bin/") + name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The three values go in with one arg() call, so a percent sign in the path or text is not
    // taken for another place marker. Appending with >> gathers the calls of all the tools in one
    // log, in the order they ran. printf and echo are built into the usual shells, which matters
    // because PATH leads to nothing but the fake tools.
    file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\necho '%2'\nexit %3\n")
                   .arg(tree.path(QStringLiteral("calls.log")), text, QString::number(code))
                   .toUtf8());
    // Closed before anything runs it: the text must be on disk, and Linux refuses to execute a
    // file that is still open for writing.
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Fields are device, mount point, type and options. The doubled backslash puts the four characters
// \040 into the text, the mount table's octal escape for a space, so the stick is mounted at
// "/media/me/MY STICK".
const QByteArray MOUNTS = "/dev/vda / ext4 rw,relatime 0 0\n"
                          "proc /proc proc rw,nosuid 0 0\n"
                          "/dev/sdb1 /media/me/MY\\040STICK vfat rw,nosuid,uhelper=udisks2 0 0\n"
                          "tmpfs /run/user/1000 tmpfs rw 0 0\n";

} // namespace

class TestLinuxDrives : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reads_the_mount_table()
    {
        // The line with too few fields and the empty one are skipped without an error, which
        // leaves the four entries of MOUNTS.
        const QList<Partition> parts = linux_drives::parse_mount_table(MOUNTS + "broken line\n\n");
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts.at(2).device, QStringLiteral("/dev/sdb1"));
        QCOMPARE(parts.at(2).mountpoint, QStringLiteral("/media/me/MY STICK"));
        QCOMPARE(parts.at(2).fstype, QStringLiteral("vfat"));
        QCOMPARE(parts.at(2).opts, QStringLiteral("rw,nosuid,uhelper=udisks2"));
        // Octal 134 is 92, a backslash, and octal 011 is 9, a tab.
        QCOMPARE(linux_drives::parse_mount_table("a /b\\134c\\011d x y 0 0\n").first().mountpoint,
                 QStringLiteral("/b\\c\td"));
        // A mount point whose name is not UTF-8 (raw, and escaped as the
        // kernel may write a byte) is left out rather than read as another
        // folder's name.
        QCOMPARE(linux_drives::parse_mount_table("/dev/sdc1 /media/me/caf\xe9 vfat rw 0 0\n"
                                                 "/dev/sdd1 /media/me/caf\\351 vfat rw 0 0\n"
                                                 "/dev/sde1 /media/me/cafe vfat rw 0 0\n")
                     .size(),
                 1);

        // A table that cannot be read is an error, not an empty list of partitions.
        TempTree tree;
        try {
            linux_drives::make_drives(tree.path(QStringLiteral("missing")), tree.root())->partitions();
            QFAIL("no error");
        } catch (const Error& error) {
            QVERIFY(error.text().startsWith(QStringLiteral("Cannot read the mount table ")));
        }
    }

    void drive_types_come_from_sysfs_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("type"); // -1: not a disk sysfs knows
        QTest::newRow("usb partition") << QStringLiteral("/dev/sdb1") << int(Drives::DRIVE_REMOVABLE);
        QTest::newRow("usb disk") << QStringLiteral("/dev/sdb") << int(Drives::DRIVE_REMOVABLE);
        QTest::newRow("card reader") << QStringLiteral("/dev/mmcblk0p1") << int(Drives::DRIVE_REMOVABLE);
        QTest::newRow("fixed disk") << QStringLiteral("/dev/vda") << int(Drives::DRIVE_FIXED);
        QTest::newRow("unknown node") << QStringLiteral("/dev/nothere") << -1;
        QTest::newRow("not a device") << QStringLiteral("tmpfs") << -1;
    }

    void drive_types_come_from_sysfs()
    {
        QFETCH(QString, device);
        QFETCH(int, type);
        // The USB disk says 0 in its removable file and still has to count as removable, so that
        // file alone cannot decide; its path through usb1 tells it apart from vda, which also says
        // 0. A partition's folder has no removable file, the disk's folder above it has.
        TempTree sys({{QStringLiteral("devices/pci0/usb1/1-1/block/sdb/removable"), "0\n"},
                      {QStringLiteral("devices/pci0/usb1/1-1/block/sdb/sdb1/partition"), "1\n"},
                      {QStringLiteral("devices/pci0/mmc0/block/mmcblk0/removable"), "1\n"},
                      {QStringLiteral("devices/pci0/mmc0/block/mmcblk0/mmcblk0p1/partition"), "1\n"},
                      {QStringLiteral("devices/pci0/virtio1/block/vda/removable"), "0\n"},
                      {QStringLiteral("class/block/"), {}}});
        // The target is stored as written and resolved from class/block, so ../../ leads to the
        // root of the tree. The card reader's disk has no link of its own and can only be reached
        // as the folder above its partition.
        const auto link = [&](const char* name, const char* target) {
            QVERIFY(QFile::link(QString::fromLatin1(target), sys.path(QStringLiteral("class/block/") + QLatin1String(name))));
        };
        link("sdb", "../../devices/pci0/usb1/1-1/block/sdb");
        link("sdb1", "../../devices/pci0/usb1/1-1/block/sdb/sdb1");
        link("mmcblk0p1", "../../devices/pci0/mmc0/block/mmcblk0/mmcblk0p1");
        link("vda", "../../devices/pci0/virtio1/block/vda");

        // The mount table need not exist here, since the partition is handed in directly.
        const std::unique_ptr<Drives> drives = linux_drives::make_drives(QStringLiteral("/nowhere"), sys.root());
        const std::optional<int> found = drives->drive_type({device, QStringLiteral("/x"), QStringLiteral("vfat"), {}});
        // No type at all becomes -1, which is how the rows for an unknown node and for tmpfs pass.
        QCOMPARE(found.value_or(-1), type);
    }

    void eject_runs_the_tools_data()
    {
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<int>("unmount_code");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("ejected");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("detail");
        const QString device = QStringLiteral("/dev/sdb1");
        // With both tools present only udisksctl is used. The six lines are two runs of three
        // arguments each, unmount and then power-off.
        QTest::newRow("udisksctl") << QStringList{QStringLiteral("udisksctl"), QStringLiteral("umount")} << 0 << true
                                   << true
                                   << QStringList{QStringLiteral("unmount"), QStringLiteral("--block-device"), device,
                                                  QStringLiteral("power-off"), QStringLiteral("--block-device"), device}
                                   << QString();
        // umount is given the mount point, not the device. The name with its space fills one line
        // of the log, so it arrived as a single argument. No second tool runs, and the eject still
        // succeeds.
        QTest::newRow("umount alone") << QStringList{QStringLiteral("umount")} << 0 << true << true
                                      << QStringList{QStringLiteral("/media/me/MY STICK")} << QString();
        // A failed unmount ends the eject: power-off is never tried, and what the tool printed
        // becomes the detail, without its line end.
        QTest::newRow("busy") << QStringList{QStringLiteral("udisksctl")} << 1 << false << false
                              << QStringList{QStringLiteral("unmount"), QStringLiteral("--block-device"), device}
                              << QStringLiteral("target is busy");
    }

    void eject_runs_the_tools()
    {
        QFETCH(QStringList, tools);
        QFETCH(int, unmount_code);
        QFETCH(bool, locked);
        QFETCH(bool, ejected);
        QFETCH(QStringList, calls);
        QFETCH(QString, detail);
        TempTree tree({{QStringLiteral("mounts"), MOUNTS}, {QStringLiteral("bin/"), {}}});
        for (const QString& tool : tools)
            fake_tool(tree, tool, unmount_code, unmount_code == 0 ? QString() : QStringLiteral("target is busy"));
        // Set before the volume is opened, because the search for the tools must not reach any
        // installed on the machine.
        ScopedEnv path("PATH", QFile::encodeName(tree.path(QStringLiteral("bin"))));

        const std::unique_ptr<VolumeControl> control = linux_drives::make_volume_control(tree.path(QStringLiteral("mounts")));
        // A trailing separator names the same mount point.
        const std::unique_ptr<Volume> volume = control->open(QStringLiteral("/media/me/MY STICK/"));
        QCOMPARE(volume->lock(), locked);
        // dismount() and eject() are called only after a successful lock, so the "ejected" value
        // of the busy row is not looked at. That row's log also shows that the unmount has already
        // been run by the time lock() returns.
        if (locked) {
            QVERIFY(volume->dismount());
            QCOMPARE(volume->eject(), ejected);
        }
        QCOMPARE(volume->detail(), detail);
        QCOMPARE(QString::fromUtf8(tree.read_file(QStringLiteral("calls.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 calls);
    }

    void eject_refuses_honestly_data()
    {
        QTest::addColumn<bool>("with_tools");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("message");
        // A tool is present here, so the missing mount is the only reason to refuse.
        QTest::newRow("nothing mounted there") << true << QStringLiteral("/media/gone")
                                               << QStringLiteral("No file system is mounted at /media/gone");
        QTest::newRow("no tools") << false << QStringLiteral("/media/me/MY STICK")
                                  << QStringLiteral("Neither udisksctl nor umount is installed, so drives cannot be ejected.");
    }

    void eject_refuses_honestly()
    {
        QFETCH(bool, with_tools);
        QFETCH(QString, drive);
        QFETCH(QString, message);
        TempTree tree({{QStringLiteral("mounts"), MOUNTS}, {QStringLiteral("bin/"), {}}});
        if (with_tools)
            fake_tool(tree, QStringLiteral("umount"), 0);
        ScopedEnv path("PATH", QFile::encodeName(tree.path(QStringLiteral("bin"))));
        try {
            // Both refusals have to come from open() itself, before there is a volume to lock.
            linux_drives::make_volume_control(tree.path(QStringLiteral("mounts")))->open(drive);
            QFAIL("no error");
        } catch (const Error& error) {
            QCOMPARE(error.text(), message);
        }
        // The scripts create the log when they are run with arguments, so its absence shows that
        // no tool was called with any.
        QVERIFY(!tree.exists(QStringLiteral("calls.log")));
    }
};

DIRSCOPE_TEST_MAIN(TestLinuxDrives)
#include "tst_linux_drives.moc"
