#include "common/name_text.h"
#include "common/system_tool.h"
#include "devices/device_scripts.h"
#include "fs_fixture.h"
#include "inherited_state.h"
#include "platform/clean_start.h"
#include "platform/folder_opener.h"
#include "platform/linux/linux_drives.h"
#include "platform/platform_error.h"
#include "platform/program_start.h"
#include "platform/system_tools.h"
#include "recording_session.h"
#include "scoped_env.h"
#include "temp_tree.h"
#include "terminal/builtin_commands.h"
#include "terminal/command_registry.h"
#include "terminal/commands/htop_dialog.h"
#include "termrun_client.h"
#include "test_env.h"
#include "views/desktop_urls.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

// What a program that starts clean reports: no signal ignored, and no
// descriptor but 0, 1, 2 and the one ls lists them through.
const QByteArray CLEAN_REPORT = "SigIgn:\t0000000000000000\n0\n1\n2\n3\n";

const QByteArray MOUNTS = "/dev/sdz1 /media/stick vfat rw 0 0\n";

// A program named `name` in the tree's folder `folder` that writes which
// signals it ignores and which descriptors it holds into the file "report"
// in the tree, and prints nothing.
void make_reporter(const TempTree& tree, const QByteArray& folder, const QString& name)
{
    const QByteArray root = QFile::encodeName(tree.root());
    const QByteArray program = root + '/' + folder + '/' + QFile::encodeName(name);
    const QByteArray report = root + "/report";
    ::mkdir((root + '/' + folder).constData(), 0755);
    // The report takes its name once complete.
    fs_fixture::write_file_named(program, "#!/bin/sh\nPATH=/usr/bin:/bin\nexec >'" + report + ".part' 2>&1\n"
                                          "grep SigIgn /proc/self/status\nls /proc/self/fd\nmv '" + report
                                          + ".part' '" + report + "'\n");
    ::chmod(program.constData(), 0700);
}

using Starter = void (*)(const TempTree& tree);

void by_program_start(const TempTree& tree)
{
    platform::ProgramStart launch;
    launch.program = tree.path(QStringLiteral("bin/tool"));
    QProcess process;
    QCOMPARE(launch.start(process), std::nullopt);
    QVERIFY(process.waitForFinished());
}

void by_command_processor(const TempTree&)
{
    system_tool::run({QStringLiteral("tool")});
}

void by_system_tools(const TempTree&)
{
    platform::SystemTools::native().run({QStringLiteral("tool")});
}

void by_device_script(const TempTree&)
{
    QVERIFY(device_scripts::run_device_script(QStringLiteral("discovery")));
}

void by_eject(const TempTree& tree)
{
    const std::unique_ptr<platform::VolumeControl> control =
        platform::linux_drives::make_volume_control(tree.path(QStringLiteral("mounts")));
    QVERIFY(control->open(QStringLiteral("/media/stick"))->lock());
}

void by_folder_opener(const TempTree& tree)
{
    QCOMPARE(platform::FolderOpener::native().open_folder(tree.root()), std::nullopt);
}

// Runs the built-in command `name` with `args` in a session of its own.
void run_command(const QString& name, const QStringList& args)
{
    CommandRegistry registry;
    register_builtin_commands(registry);
    RecordingSession session(QDir::currentPath());
    registry.get_command(name)->execute(session, args);
}

// A program named `name` in the folder `folder` (bytes) that leaves the
// file `marker` behind when it runs, and prints nothing.
void make_marker(const QByteArray& folder, const QString& name, const QByteArray& marker)
{
    ::mkdir(folder.constData(), 0755);
    const QByteArray program = folder + '/' + fsops::encode(name);
    fs_fixture::write_file_named(program, "#!/bin/sh\n: > '" + marker + "'\n");
    ::chmod(program.constData(), 0700);
}

bool close_on_exec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

} // namespace

Q_DECLARE_METATYPE(Starter)

class TestCleanStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void every_way_of_starting_a_program_starts_it_clean_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<Starter>("start");
        QTest::newRow("an outside program") << "tool" << Starter(by_program_start);
        QTest::newRow("a system tool, through the command processor") << "tool" << Starter(by_command_processor);
        QTest::newRow("a system tool") << "tool" << Starter(by_system_tools);
        QTest::newRow("a device script") << "powershell" << Starter(by_device_script);
        QTest::newRow("an eject") << "umount" << Starter(by_eject);
        QTest::newRow("the folder opener") << "xdg-open" << Starter(by_folder_opener);
    }

    // Started from a script, by nohup or by a launcher that leaves its own
    // descriptors open, the program still starts every program clean.
    void every_way_of_starting_a_program_starts_it_clean()
    {
        QFETCH(QString, program);
        QFETCH(Starter, start);
        TempTree tree({{QStringLiteral("mounts"), MOUNTS}});
        make_reporter(tree, "bin", program);
        const ScopedEnv path("PATH", QFile::encodeName(tree.path(QStringLiteral("bin"))));
        const InheritedState state({SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGTERM, SIGUSR1}, 2,
                                   QFile::encodeName(tree.path(QStringLiteral("leak"))));
        QCOMPARE(state.descriptors().size(), 2);

        start(tree);
        if (QTest::currentTestFailed())
            return;
        // A program started on its own reports when it gets there.
        QTRY_VERIFY_WITH_TIMEOUT(tree.exists(QStringLiteral("report")), 10000);
        QCOMPARE(tree.read_file(QStringLiteral("report")), CLEAN_REPORT);
    }

    void no_program_is_found_in_a_twin_of_a_folder_on_path_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<Starter>("start");
        QTest::newRow("a system tool") << "tool" << Starter([](const TempTree&) {
            try {
                system_tool::run({QStringLiteral("tool")});
            } catch (const system_tool::Failure&) {
            }
        });
        QTest::newRow("a device script") << "powershell" << Starter([](const TempTree&) {
            try {
                device_scripts::run_device_script(QStringLiteral("discovery"));
            } catch (const device_scripts::ScriptError&) {
            }
        });
        QTest::newRow("an eject") << "umount" << Starter([](const TempTree& tree) {
            try {
                platform::linux_drives::make_volume_control(tree.path(QStringLiteral("mounts")))
                    ->open(QStringLiteral("/media/stick"))
                    ->lock();
            } catch (const platform::Error&) {
            }
        });
    }

    // PATH names a folder whose name is not UTF-8, and beside it stands its
    // twin with U+FFFD in the name, holding the program: that program never
    // runs in its place.
    void no_program_is_found_in_a_twin_of_a_folder_on_path()
    {
        QFETCH(QString, program);
        QFETCH(Starter, start);
        TempTree tree({{QStringLiteral("mounts"), MOUNTS}});
        const QByteArray folder = QFile::encodeName(tree.root()) + "/b\xe9";
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        make_reporter(tree, "b\xef\xbf\xbd", program);
        const ScopedEnv path("PATH", folder);
        start(tree);
        QVERIFY(!tree.exists(QStringLiteral("report")));
    }

    void every_program_is_found_along_path_by_its_bytes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<Starter>("start");
        QTest::addColumn<bool>("twin_on_path");
        const QList<std::pair<const char*, std::pair<QString, Starter>>> rows = {
            {"ps", {"ps", [](const TempTree&) { run_command(QStringLiteral("ps"), {}); }}},
            {"free", {"free", [](const TempTree&) { run_command(QStringLiteral("free"), {}); }}},
            {"kill", {"kill", [](const TempTree&) { run_command(QStringLiteral("kill"), {QStringLiteral("99999")}); }}},
            {"htop", {"ps", [](const TempTree&) { HtopDialog dialog; }}},
            {"traceroute", {"traceroute", [](const TempTree&) {
                 run_command(QStringLiteral("traceroute"), {QStringLiteral("127.0.0.1")});
             }}},
            {"a device script", {"powershell", [](const TempTree&) {
                 try {
                     device_scripts::run_device_script(QStringLiteral("discovery"));
                 } catch (const device_scripts::ScriptError&) {
                 }
             }}},
            {"an eject through udisksctl", {"udisksctl", [](const TempTree& tree) {
                 platform::linux_drives::make_volume_control(tree.path(QStringLiteral("mounts")))
                     ->open(QStringLiteral("/media/stick"))
                     ->lock();
             }}},
            {"an eject through umount", {"umount", [](const TempTree& tree) {
                 platform::linux_drives::make_volume_control(tree.path(QStringLiteral("mounts")))
                     ->open(QStringLiteral("/media/stick"))
                     ->lock();
             }}},
            {"the folder opener", {"xdg-open", by_folder_opener}},
            {"an address opened on the desktop", {"xdg-open", [](const TempTree& tree) {
                 const DesktopUrls desktop_urls;
                 QVERIFY(QDesktopServices::openUrl(fsops::file_url(tree.root())));
             }}},
            {"a typed command", {"tool", [](const TempTree& tree) {
                 // termrun takes this process's PATH.
                 QVERIFY(run_termrun({QStringLiteral("-C"), tree.root(), QStringLiteral("-n"), QStringLiteral("tool")})
                             .finished);
             }}},
        };
        for (const auto& [name, row] : rows) {
            for (const bool twin_on_path : {false, true}) {
                QTest::addRow("%s, the twin %s PATH", name, twin_on_path ? "on" : "off")
                    << row.first << row.second << twin_on_path;
            }
        }
    }

    // PATH names a folder whose name is not UTF-8, and its twin with U+FFFD
    // in the name stands beside it, on PATH after it or not on PATH at all:
    // each holds the program. The program in the folder PATH names runs,
    // never the twin's.
    void every_program_is_found_along_path_by_its_bytes()
    {
        QFETCH(QString, program);
        QFETCH(Starter, start);
        QFETCH(bool, twin_on_path);
        TempTree tree({{QStringLiteral("mounts"), MOUNTS}});
        const QByteArray root = fsops::encode(tree.root());
        const QByteArray folder = root + "/bin\xe9";
        const QByteArray twin = root + "/bin\xef\xbf\xbd";
        make_marker(folder, program, root + "/ran-real");
        make_marker(twin, program, root + "/ran-twin");
        const ScopedEnv path("PATH", twin_on_path ? folder + ':' + twin : folder);

        start(tree);
        if (QTest::currentTestFailed())
            return;
        // A program started on its own leaves its mark when it gets there.
        QTRY_VERIFY_WITH_TIMEOUT(tree.exists(QStringLiteral("ran-real")), 10000);
        QVERIFY(!tree.exists(QStringLiteral("ran-twin")));
    }

    void descriptors_are_marked_without_close_range_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("as /proc lists them") << true;
        QTest::newRow("every number below the limit") << false;
    }

    // On a kernel without close_range's flag each descriptor is marked
    // close-on-exec on its own, and the standard channels stay as they are.
    void descriptors_are_marked_without_close_range()
    {
        QFETCH(bool, listed);
        TempTree tree;
        const InheritedState state({}, 2, QFile::encodeName(tree.path(QStringLiteral("leak"))));
        QCOMPARE(state.descriptors().size(), 2);
        const bool standard_before[] = {close_on_exec(0), close_on_exec(1), close_on_exec(2)};
        QVERIFY(!close_on_exec(state.descriptors().first()));
        if (listed)
            QVERIFY(platform::clean_start::close_on_exec_listed(3));
        else
            platform::clean_start::close_on_exec_counted(3);
        for (const int fd : state.descriptors())
            QVERIFY(close_on_exec(fd));
        for (int fd = 0; fd < 3; ++fd)
            QCOMPARE(close_on_exec(fd), standard_before[fd]);
    }

    void a_detached_start_that_fails_says_so()
    {
        TempTree tree;
        QVERIFY(platform::clean_start::start_detached(tree.path(QStringLiteral("gone")), {}).has_value());
    }
};

DIRSCOPE_TEST_MAIN(TestCleanStart)
#include "tst_clean_start.moc"
