// The program's own files are read only when they are regular files: a named
// pipe, or a link to a device that reads zeros for ever (as /dev/zero does),
// in the place of any of them leaves the start prompt and whole, is skipped
// with a warning, and is left as it is. A link to the null device in the
// place of a file the program only keeps for later (settings, history, log,
// folder sizes) keeps nothing, without a word; a theme, font or plug-in there
// is still skipped with the warning.

#include "common/app_identity.h"
#include "common/file_ops.h"
#include "common/name_text.h"
#include "endless_device.h"
#include "fake_drives.h"
#include "fake_powershell.h"
#include "fs_fixture.h"
#include "hang_guard.h"
#include "platform/user_folders.h"
#include "scoped_env.h"
#include "temp_tree.h"
#include "test_env.h"
#include "views/main_window/dirscope_app.h"
#include "views/main_window/file_manager_settings.h"
#include "views/main_window/terminal_pane.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString data_dir(const char* application)
{
    return platform::user_data_dir(QString::fromUtf8(dirscope::APP_AUTHOR), QString::fromLatin1(application));
}

QString config_file(const char* application)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + QString::fromUtf8(dirscope::COMPANY_NAME) + QLatin1Char('/') + QString::fromLatin1(application)
        + QStringLiteral(".conf");
}

QString plugin_file(const char* relative)
{
    return data_dir("Terminal") + QStringLiteral("/plugins/") + QString::fromLatin1(relative);
}

// The file type bits of what stands at `path` itself, links not followed.
mode_t own_type(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & S_IFMT;
}

} // namespace

class TestOwnFiles : public QObject {
    Q_OBJECT

    QTemporaryDir m_devices;

private Q_SLOTS:
    void init()
    {
        std::unique_ptr<QSettings> settings(fm_settings::open());
        settings->clear();
    }

    void a_start_passes_over_what_is_no_regular_file_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<bool>("in_log_file");

        const QList<std::pair<const char*, QString>> files = {
            {"folder_sizes.json", data_dir("Dirscope") + QStringLiteral("/folder_sizes.json")},
            {"Dirscope.conf", config_file("Dirscope")},
            {"Terminal.conf", config_file("Terminal")},
            {"history", test_home() + QStringLiteral("/.quillbarrow_terminal_history")},
            {"theme", plugin_file("themes/Own.json")},
            {"font", plugin_file("fonts/Own.ttf")},
            {"plug-in", plugin_file("commands/own.py")},
            {"log", data_dir("Dirscope") + QStringLiteral("/scrivlet.log")},
        };
        const QStringList to_read = {"theme", "font", "plug-in"};
        for (const auto& [name, path] : files) {
            // The log file cannot hold the line that it was passed over.
            const bool in_log_file = QLatin1String(name) != QLatin1String("log");
            QTest::addRow("%s, named pipe", name) << path << "" << true << in_log_file;
            QTest::addRow("%s, link to a zero device", name) << path << "zero" << true << in_log_file;
            QTest::addRow("%s, link to the null device", name)
                << path << "null" << to_read.contains(QLatin1String(name)) << in_log_file;
        }
    }

    // A start, a line typed into the terminal (the history grows) and a
    // close (the settings and the folder sizes are written).
    void a_start_passes_over_what_is_no_regular_file()
    {
        QFETCH(QString, path);
        QFETCH(QString, device);
        QFETCH(bool, warned);
        QFETCH(bool, in_log_file);
        const bool link = !device.isEmpty();
        QString target;
        if (device == QLatin1String("zero"))
            target = endless_device(m_devices.path());
        else if (device == QLatin1String("null"))
            target = null_device(m_devices.path());
        if (link && target.isEmpty())
            QSKIP("root cannot make a device node here");
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile::remove(path); // left by an earlier start
        const QByteArray name = QFile::encodeName(path);
        if (!link)
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), name.constData()), 0);
        const mode_t type = own_type(path);

        FakeDrives drives;
        EmptyPath no_powershell;
        {
            HangGuard guard(QTest::currentDataTag());
            DirscopeApp window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(window.terminal);
            if (!window.terminal->isVisible())
                window.toggle_terminal();
            QLineEdit* input = window.terminal->input_line();
            input->setText(QStringLiteral("pwd"));
            QTest::keyClick(input, Qt::Key_Return);
            QVERIFY(input->text().isEmpty());
            QVERIFY(window.close());
        }

        if (in_log_file) {
            QFile log(data_dir("Dirscope") + QStringLiteral("/scrivlet.log"));
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(log.readAll());
            QCOMPARE(text.contains(QStringLiteral(" - WARNING - Not a regular file, skipping: ") + path), warned);
            // Nor does anything else complain about it.
            if (!warned)
                QVERIFY2(!text.contains(path), qPrintable(text));
        }
        QCOMPARE(own_type(path), type);
        if (link) {
            QCOMPARE(QFileInfo(path).symLinkTarget(), target);
            QCOMPARE(own_type(target), mode_t(S_IFCHR));
        }
        QVERIFY(QFile::remove(path));
    }

    // With the home, data and configuration folders named by bytes that are
    // not UTF-8, a start, a typed line and a close keep the program's own
    // files in those folders, and never make or touch their twins with
    // U+FFFD in the name. The settings store, which cannot reach such a
    // folder, keeps the run's settings to itself and says so.
    void own_files_stay_in_folders_whose_names_are_not_utf8()
    {
        TempTree tree({{QStringLiteral("u\uFFFD/"), {}}});
        const QByteArray real = fsops::encode(tree.root()) + "/u\xe9";
        QCOMPARE(::mkdir(real.constData(), 0755), 0);
        const ScopedEnv home("HOME", real + "/home");
        const ScopedEnv data("XDG_DATA_HOME", real + "/data");
        const ScopedEnv config("XDG_CONFIG_HOME", real + "/config");
        QCOMPARE(::mkdir((real + "/home").constData(), 0755), 0);

        FakeDrives drives;
        EmptyPath no_powershell;
        {
            HangGuard guard("folders not UTF-8");
            DirscopeApp window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            if (!window.terminal->isVisible())
                window.toggle_terminal();
            QLineEdit* input = window.terminal->input_line();
            input->setText(QStringLiteral("pwd"));
            QTest::keyClick(input, Qt::Key_Return);
            QVERIFY(window.close());
        }

        const QByteArray manager = real + "/data/QuillbarrowLLC/Dirscope";
        const QByteArray log = fs_fixture::read_file_named(manager + "/scrivlet.log");
        QVERIFY2(log.contains(" - WARNING - Settings are kept for this run only: "), log.constData());
        QVERIFY(fs_fixture::read_file_named(manager + "/folder_sizes.json").startsWith('{'));
        QCOMPARE(fs_fixture::read_file_named(real + "/home/.quillbarrow_terminal_history"), QByteArray("pwd\n"));
        QStringList plugin_folders = fsops::list_dir(fsops::decode(real + "/data/QuillbarrowLLC/Terminal/plugins"));
        plugin_folders.sort();
        QCOMPARE(plugin_folders, (QStringList{QStringLiteral("commands"), QStringLiteral("fonts"), QStringLiteral("themes")}));
        QVERIFY(!fsops::exists(fsops::decode(real + "/config")));
        QCOMPARE(fsops::list_dir(tree.path(QStringLiteral("u\uFFFD"))), QStringList());
    }
};

DIRSCOPE_TEST_MAIN(TestOwnFiles)
#include "tst_own_files.moc"
