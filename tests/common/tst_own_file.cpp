#include "common/file_ops.h"
#include "common/log.h"
#include "common/name_text.h"
#include "common/own_file.h"
#include "endless_device.h"
#include "fs_fixture.h"
#include "hang_guard.h"
#include "log_capture.h"
#include "scoped_env.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString ORGANISATION = QStringLiteral("Own File Test");

// Puts at `path` what `thing` names: "" nothing, "file" a regular file,
// "folder", "fifo" a named pipe, "link:TARGET" a symbolic link (TARGET
// "file" and "fifo" are made beside it first; "zero" is a device that reads
// zeros for ever, "null" the null device). False when the thing cannot be
// made here.
bool make(const QString& path, const QString& thing)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    bool made = true;
    if (thing == QLatin1String("file")) {
        QFile file(path);
        made = file.open(QIODevice::WriteOnly) && file.write("[General]\nkept=yes\n") > 0;
    } else if (thing == QLatin1String("folder")) {
        made = QDir().mkpath(path);
    } else if (thing == QLatin1String("fifo")) {
        made = ::mkfifo(name.constData(), 0600) == 0;
    } else if (thing.startsWith(QLatin1String("link:"))) {
        QString target = thing.mid(5);
        if (target == QLatin1String("file") || target == QLatin1String("fifo")) {
            made = make(path + QStringLiteral(".target"), target);
            target = path + QStringLiteral(".target");
        } else if (target == QLatin1String("zero") || target == QLatin1String("null")) {
            const QString folder = QFileInfo(path).absolutePath();
            target = target == QLatin1String("zero") ? endless_device(folder) : null_device(folder);
            made = !target.isEmpty();
        }
        made = made && ::symlink(QFile::encodeName(target).constData(), name.constData()) == 0;
    }
    return made;
}

// The file type bits of what stands at `path` itself, links not followed.
mode_t own_type(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & S_IFMT;
}

QString skipped(const QString& path)
{
    return QStringLiteral("WARNING: Not a regular file, skipping: ") + path;
}

} // namespace

class TestOwnFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void what_may_be_read_and_written_data()
    {
        QTest::addColumn<QString>("thing");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("null_device");

        using own_file::Kind;
        QTest::newRow("nothing") << "" << int(Kind::Missing) << true << true << false;
        QTest::newRow("regular file") << "file" << int(Kind::Regular) << true << true << false;
        QTest::newRow("link to a regular file") << "link:file" << int(Kind::Regular) << true << true << false;
        QTest::newRow("link to nothing") << "link:gone" << int(Kind::Missing) << true << true << false;
        QTest::newRow("folder") << "folder" << int(Kind::Folder) << true << false << false;
        QTest::newRow("named pipe") << "fifo" << int(Kind::Other) << false << false << false;
        QTest::newRow("link to a named pipe") << "link:fifo" << int(Kind::Other) << false << false << false;
        QTest::newRow("link to a zero device") << "link:zero" << int(Kind::Other) << false << false << false;
        QTest::newRow("link to the null device") << "link:null" << int(Kind::Other) << false << false << true;
    }

    // A reader skips, with the warning, only what could block it or never
    // end; a folder or nothing at all fails at once in the reader's hands.
    void what_may_be_read_and_written()
    {
        QFETCH(QString, thing);
        QFETCH(int, kind);
        QFETCH(bool, readable);
        QFETCH(bool, writable);
        QFETCH(bool, null_device);
        TempTree tree;
        const QString path = tree.path("own.json");
        if (!make(path, thing))
            QSKIP("root cannot make a device node here");
        LogCapture log;

        QCOMPARE(int(own_file::kind(path)), kind);
        QCOMPARE(own_file::may_read(path), readable);
        QCOMPARE(log.lines(), readable ? QStringList() : QStringList{skipped(path)});
        log.clear();
        QCOMPARE(own_file::may_write(path), writable);
        QCOMPARE(own_file::is_null_device(path), null_device);
        QVERIFY(log.lines().isEmpty());
    }

    void settings_beside_another_thing_data()
    {
        QTest::addColumn<QString>("thing");
        QTest::addColumn<int>("warnings");
        QTest::newRow("named pipe") << "fifo" << 1;
        QTest::newRow("link to a zero device") << "link:zero" << 1;
        QTest::newRow("folder") << "folder" << 1;
        QTest::newRow("link to the null device") << "link:null" << 0;
    }

    // The store's file is left as it is; the run keeps its settings in a
    // fresh store that every handle shares, and says so once (nothing for
    // the null device, the usual way to keep no settings).
    void settings_beside_another_thing()
    {
        QFETCH(QString, thing);
        QFETCH(int, warnings);
        const QString application = QStringLiteral("Beside ") + QString::fromLatin1(QTest::currentDataTag());
        const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QLatin1Char('/') + ORGANISATION + QLatin1Char('/') + application + QStringLiteral(".conf");
        if (!make(path, thing))
            QSKIP("root cannot make a device node here");
        const mode_t type = own_type(path);
        const QString link_target = QFileInfo(path).symLinkTarget();
        LogCapture log;
        {
            HangGuard guard("settings beside another thing");
            std::unique_ptr<QSettings> first(own_file::open_settings(ORGANISATION, application));
            first->setValue(QStringLiteral("window_size"), QSize(640, 480));
            std::unique_ptr<QSettings> second(own_file::open_settings(ORGANISATION, application));
            QCOMPARE(second->value(QStringLiteral("window_size")).toSize(), QSize(640, 480));
        }
        QCOMPARE(log.count(skipped(path)), warnings);
        QCOMPARE(log.lines().size(), warnings);
        QCOMPARE(own_type(path), type);
        QCOMPARE(QFileInfo(path).symLinkTarget(), link_target);
        if (!link_target.isEmpty())
            QCOMPARE(own_type(link_target), mode_t(S_IFCHR));
    }

    // The store reaches its file through Qt's conversion of names, which
    // would read and write the file of the configuration folder's twin with
    // U+FFFD in its name. The run keeps its settings to itself, and says so
    // once; neither folder gets a file.
    void settings_in_a_folder_whose_name_is_not_utf8_are_kept_for_the_run()
    {
        TempTree tree({{QStringLiteral("c\uFFFD/") + ORGANISATION + QStringLiteral("/Twin.conf"), "[General]\nkept=twin\n"}});
        const QByteArray config = QFile::encodeName(tree.root()) + "/c\xe9";
        QCOMPARE(::mkdir(config.constData(), 0755), 0);
        const ScopedEnv config_home("XDG_CONFIG_HOME", config);
        LogCapture log;
        {
            std::unique_ptr<QSettings> first(own_file::open_settings(ORGANISATION, QStringLiteral("Twin")));
            QCOMPARE(first->value(QStringLiteral("kept")), QVariant());
            first->setValue(QStringLiteral("written"), 7);
            std::unique_ptr<QSettings> second(own_file::open_settings(ORGANISATION, QStringLiteral("Twin")));
            QCOMPARE(second->value(QStringLiteral("written")).toInt(), 7);
        }
        QCOMPARE(log.lines(), QStringList{QStringLiteral("WARNING: Settings are kept for this run only: the settings "
                                                         "store cannot reach a folder whose name is not UTF-8: ")
                                          + fsops::decode(config) + QLatin1Char('/') + ORGANISATION
                                          + QStringLiteral("/Twin.conf")});
        QCOMPARE(tree.read_file(QStringLiteral("c\uFFFD/") + ORGANISATION + QStringLiteral("/Twin.conf")),
                 QByteArray("[General]\nkept=twin\n"));
        QCOMPARE(fsops::list_dir(fsops::decode(config)), QStringList());
    }

    void a_name_in_a_record_is_written_as_its_bytes_data()
    {
        QTest::addColumn<bool>("to_file");
        QTest::newRow("the log file") << true;
        QTest::newRow("standard output") << false;
    }

    // A record that names a folder whose name is not UTF-8 names it by its
    // own bytes, not by "c?", another folder's name; a NUL in it stays.
    void a_name_in_a_record_is_written_as_its_bytes()
    {
        QFETCH(bool, to_file);
        TempTree tree;
        const QByteArray log = fsops::encode(tree.path("scrivlet.log"));
        const dlog::Record record{dlog::Level::Warning, fsops::decode("kept: /c\xe9/x, nul ") + QChar(0) + '.'};
        if (to_file) {
            dlog::FileHandler(fsops::decode(log)).emit_record(record);
        } else {
            std::fflush(stdout);
            const int saved = ::dup(STDOUT_FILENO);
            const int captured = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(captured, STDOUT_FILENO);
            ::close(captured);
            dlog::StdoutHandler().emit_record(record);
            ::dup2(saved, STDOUT_FILENO);
            ::close(saved);
        }
        const QByteArray written = fs_fixture::read_file_named(log);
        QVERIFY2(written.endsWith(QByteArray("WARNING") + (to_file ? " - " : ": ") + "kept: /c\xe9/x, nul " + '\0'
                                  + ".\n"),
                 written.constData());
    }

    // A store kept in a dotfiles folder behind a link is read and written
    // there, and the link stays.
    void settings_through_a_link_reach_its_file()
    {
        const QString application = QStringLiteral("Linked");
        const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QLatin1Char('/') + ORGANISATION + QLatin1Char('/') + application + QStringLiteral(".conf");
        QVERIFY(make(path, QStringLiteral("link:file")));
        LogCapture log;
        {
            std::unique_ptr<QSettings> settings(own_file::open_settings(ORGANISATION, application));
            QCOMPARE(settings->value(QStringLiteral("kept")).toString(), QStringLiteral("yes"));
            settings->setValue(QStringLiteral("written"), 7);
        }
        QCOMPARE(own_type(path), mode_t(S_IFLNK));
        QSettings target(path + QStringLiteral(".target"), QSettings::IniFormat);
        QCOMPARE(target.value(QStringLiteral("written")).toInt(), 7);
        QVERIFY(log.lines().isEmpty());
    }

    void log_file_beside_another_thing_data()
    {
        QTest::addColumn<QString>("thing");
        QTest::addColumn<bool>("opened");
        QTest::newRow("named pipe") << "fifo" << false;
        QTest::newRow("link to the null device") << "link:null" << true;
    }

    // Opening a named pipe to write would wait for a reader; the log is
    // written to standard output alone then. The null device takes the
    // records silently: the user asked to keep none.
    void log_file_beside_another_thing()
    {
        QFETCH(QString, thing);
        QFETCH(bool, opened);
        TempTree tree;
        const QString path = tree.path("scrivlet.log");
        if (!make(path, thing))
            QSKIP("root cannot make a device node here");
        const mode_t type = own_type(path);
        LogCapture log;
        {
            HangGuard guard("log file beside another thing");
            dlog::FileHandler handler(path);
            QCOMPARE(handler.is_open(), opened);
        }
        QCOMPARE(log.lines(), opened ? QStringList() : QStringList{skipped(path)});
        QCOMPARE(own_type(path), type);
    }
};

DIRSCOPE_TEST_MAIN(TestOwnFile)
#include "tst_own_file.moc"
