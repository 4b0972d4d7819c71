/*
 * Checks the worker thread that adds up the lengths of the files below a folder and reports the
 * sum by signal. A typical test builds a temporary tree, starts a worker, requests a path and
 * compares the total that arrives. ScriptedFileSystem, put in place by a ScopedOverride, makes
 * chosen folders fail, pass for another folder or hold the walk at a known point. The override has
 * to be declared before the worker, so that it is there when the thread starts and goes away only
 * after it.
 */
#include "devices/folder_size_worker.h"
#include "log_capture.h"
#include "received_signals.h"
#include "common/file_ops.h"
#include "fs_fixture.h"
#include "platform/service.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QSemaphore>

#include <thread>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// The real file system, except for the folders a test names: those can be
// made unenterable, fail part way through their listing, claim another
// folder's identity, or hold the walk until the test lets it go on.
class ScriptedFileSystem final : public fsops::FileSystem {
public:
    // CannotList makes the opening fail, which the walk passes over. Failed breaks off the listing
    // of a folder already open, which ends the whole walk.
    enum class Outcome { CannotList, Failed };

    int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode) override
    {
        // The walk hands over a parent descriptor and a name, so the full path has to be put
        // together before it can be looked up.
        const auto outcome = outcomes.constFind(QFile::encodeName(fs_fixture::path_inside(folder_fd, name)));
        if (outcome != outcomes.constEnd() && *outcome == Outcome::CannotList) {
            // The caller learns the reason from errno, as it would from the system call.
            errno = EACCES;
            return -1;
        }
        return FileSystem::open_at(folder_fd, name, flags, mode);
    }

    int read_folder(int folder_fd, const EntryReader& take) override
    {
        const QByteArray path = QFile::encodeName(fs_fixture::path_of_descriptor(folder_fd));
        // entered tells the test that the walk has arrived, then gate holds it here. Both start at
        // zero, so each release of gate lets one listing pass. An empty gate_path matches no
        // folder.
        if (path == gate_path) {
            entered.release();
            gate.acquire();
        }
        const auto outcome = outcomes.constFind(path);
        if (outcome == outcomes.constEnd() || *outcome != Outcome::Failed)
            return FileSystem::read_folder(folder_fd, take);
        // Reading stops part way: the files come, the folders do not.
        FileSystem::read_folder(folder_fd, [&](const char* name, unsigned char type) {
            if (type != DT_DIR)
                take(name, type);
        });
        // Set after the real listing, whose own calls may change errno.
        errno = EIO;
        return -1;
    }

    int status_at(int folder_fd, const QByteArray& name, struct stat* st, int flags) override
    {
        // An empty name asks about the open folder itself. For a folder with a twin the answer is
        // the twin's status, device and inode numbers included, so the walk takes the two for one.
        if (name.isEmpty()) {
            const auto twin = identity_of.constFind(QFile::encodeName(fs_fixture::path_of_descriptor(folder_fd)));
            if (twin != identity_of.constEnd())
                return ::stat(twin->constData(), st);
        }
        return FileSystem::status_at(folder_fd, name, st, flags);
    }

    // The keys are encoded full paths, as native() gives them. Fill these in before the worker
    // starts: its thread reads them without a lock.
    QHash<QByteArray, Outcome> outcomes;
    QHash<QByteArray, QByteArray> identity_of;
    QByteArray gate_path;
    QSemaphore entered;
    QSemaphore gate;
};

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// A total of -1 with an empty path means that no signal came in time; no test expects such a
// total, so a timeout cannot pass for a result.
struct Result {
    QString path;
    qint64 total = -1;
    QString text;
};

// Starts a worker, asks for `path` and waits for its one result.
Result measure(const QString& path)
{
    FolderSizeWorker worker;
    ReceivedSignals spy(&worker, &FolderSizeWorker::size_calculated);
    worker.start();
    worker.request_size(path);
    if (!spy.wait())
        return {};
    // The thread goes on waiting for requests after its answer, so it is ended here before its
    // object goes out of scope.
    worker.stop();
    const QVariantList args = spy.at(0);
    return {args.at(0).toString(), args.at(1).value<qint64>(), args.at(2).toString()};
}

} // namespace

class TestFolderSizeWorker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void format_size_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        const qint64 kib = 1024;
        QTest::newRow("zero") << qint64(0) << "0.0 B";
        QTest::newRow("just below a kilobyte") << qint64(1023) << "1023.0 B";
        QTest::newRow("one kilobyte") << kib << "1.0 KB";
        // 1280 / 1024 is exactly 1.25, halfway between two digits, and goes down to the even 2. In
        // the next row 1792 / 1024 is 1.75 and goes up to the even 8.
        QTest::newRow("tie goes to the even digit") << qint64(1280) << "1.2 KB";
        QTest::newRow("tie towards the even digit upwards") << qint64(1792) << "1.8 KB";
        QTest::newRow("one and a half") << qint64(1536) << "1.5 KB";
        // The unit is chosen before rounding: 1048575 is still below a megabyte, and 1023.999 KB
        // then rounds to 1024.0.
        QTest::newRow("rounds to 1024 of the unit") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("one megabyte") << kib * kib << "1.0 MB";
        QTest::newRow("one gigabyte") << kib * kib * kib << "1.0 GB";
        QTest::newRow("five gigabytes") << qint64(5368709120) << "5.0 GB";
        QTest::newRow("one terabyte") << kib * kib * kib * kib << "1.0 TB";
        QTest::newRow("one petabyte") << kib * kib * kib * kib * kib << "1.0 PB";
        QTest::newRow("petabytes never step up") << kib * kib * kib * kib * kib * kib << "1024.0 PB";
    }
    void format_size()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FolderSizeWorker::format_size(bytes), text);
    }

    void totals_data()
    {
        QTest::addColumn<QList<TempTree::Entry>>("entries");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<qint64>("total");
        // An entry whose name ends in a slash makes an empty folder; the others make files with
        // the given bytes.
        QTest::newRow("empty folder") << QList<TempTree::Entry>{{"top/", {}}} << "top" << qint64(0);
        QTest::newRow("files at every depth")
            << QList<TempTree::Entry>{{"top/a", QByteArray(1000, 'a')},
                                      {"top/sub/b", QByteArray(200, 'b')},
                                      {"top/sub/deeper/c", QByteArray(80, 'c')},
                                      {"top/empty/", {}}}
            << "top" << qint64(1280);
        // A path that is no folder, or does not exist, still gets an answer of 0, so whoever asked
        // is not left waiting.
        QTest::newRow("a file is no folder") << QList<TempTree::Entry>{{"plain", "12345"}} << "plain" << qint64(0);
        QTest::newRow("missing folder") << QList<TempTree::Entry>{} << "nowhere" << qint64(0);
    }
    void totals()
    {
        QFETCH(QList<TempTree::Entry>, entries);
        QFETCH(QString, requested);
        QFETCH(qint64, total);
        TempTree tree(entries);
        const Result result = measure(tree.path(requested));
        QCOMPARE(result.path, tree.path(requested));
        QCOMPARE(result.total, total);
        QCOMPARE(result.text, FolderSizeWorker::format_size(total));
    }

    void links_are_never_followed()
    {
        TempTree tree({{"big/file", QByteArray(5000, 'x')}, {"top/own", QByteArray(7, 'o')}});
        QVERIFY(QFile::link(tree.path("big/file"), tree.path("top/to_file")));
        QVERIFY(QFile::link(tree.path("big"), tree.path("top/to_folder")));
        // A cycle: the link leads back to the folder that holds it.
        QVERIFY(QFile::link(tree.path("top"), tree.path("top/back_to_top")));
        QVERIFY(QFile::link(tree.path("gone"), tree.path("top/dangling")));
        // Just the 7 bytes of top/own count: neither the 5000 bytes behind the links nor the
        // lengths of the links themselves are added.
        QCOMPARE(measure(tree.path("top")).total, qint64(7));
    }

    void the_requested_folder_may_be_a_link()
    {
        TempTree tree({{"real/file", QByteArray(42, 'x')}});
        // Links are passed over inside the tree, but the folder asked for is itself followed when
        // it is one.
        QVERIFY(QFile::link(tree.path("real"), tree.path("alias")));
        const Result result = measure(tree.path("alias"));
        // The answer carries the path as it was requested, not the link's target, so it can be
        // matched to the request.
        QCOMPARE(result.path, tree.path("alias"));
        QCOMPARE(result.total, qint64(42));
    }

    void lengths_not_disk_usage_and_beyond_4_gb()
    {
        TempTree tree({{"top/one", {}}, {"top/sub/two", {}}});
        QFile one(tree.path("top/one"));
        QFile two(tree.path("top/sub/two"));
        // Sparse files: their lengths count, though they take no space.
        QVERIFY(one.resize(qint64(3) << 30));
        QVERIFY(two.resize(qint64(2) << 30));
        const Result result = measure(tree.path("top"));
        // 3221225472 + 2147483648 = 5368709120. The first length is already too large for a signed
        // 32-bit number, and the sum is too large for an unsigned one.
        QCOMPARE(result.total, qint64(5368709120));
        QCOMPARE(result.text, QStringLiteral("5.0 GB"));
    }

    void unlistable_folders_count_nothing_silently()
    {
        TempTree tree({{"top/a", QByteArray(10, 'a')}, {"top/locked/b", QByteArray(500, 'b')},
                       {"top/open/c", QByteArray(3, 'c')}});
        ScriptedFileSystem scanner;
        scanner.outcomes.insert(native(tree.path("top/locked")), ScriptedFileSystem::Outcome::CannotList);
        platform::ScopedOverride<fsops::FileSystem> scoped(scanner);
        LogCapture log;
        // 10 + 3 = 13: the 500 bytes in the locked folder are left out, and the walk still goes on
        // to its neighbour.
        QCOMPARE(measure(tree.path("top")).total, qint64(13));
        QCOMPARE(log.lines(), QStringList());
    }

    // A total without part of the tree would pass for the folder's size: the
    // walk ends without one, and says why in the log.
    void a_failing_listing_ends_the_walk_without_a_total_and_is_logged()
    {
        TempTree tree({{"top/a", QByteArray(100, 'a')}, {"top/sub/b", QByteArray(10, 'b')},
                       {"top/sub/inner/c", QByteArray(1, 'c')}, {"empty/", {}}});
        ScriptedFileSystem scanner;
        scanner.outcomes.insert(native(tree.path("top/sub")), ScriptedFileSystem::Outcome::Failed);
        platform::ScopedOverride<fsops::FileSystem> scoped(scanner);
        LogCapture log;
        FolderSizeWorker worker;
        ReceivedSignals sizes(&worker, &FolderSizeWorker::size_calculated);
        worker.start();
        worker.request_size(tree.path("top"));
        // The answer for a folder asked for next shows that none came first.
        worker.request_size(tree.path("empty"));
        QVERIFY(sizes.wait());
        worker.stop();
        QCOMPARE(sizes.count(), 1);
        QCOMPARE(sizes.at(0).at(0).toString(), tree.path("empty"));
        // The line names both the folder asked for and the one whose listing broke off, with the
        // system's text for EIO.
        QCOMPARE(log.lines(), QStringList{"WARNING: Failed to calculate the size of " + tree.path("top")
                                          + ": Input/output error: '" + tree.path("top/sub") + "'"});
    }

    void a_folder_that_is_its_own_ancestor_is_walked_once()
    {
        // What a bind mount of a folder inside itself looks like to the walk.
        TempTree tree({{"top/a", QByteArray(4, 'a')}, {"top/mount/b", QByteArray(2, 'b')}});
        ScriptedFileSystem scanner;
        scanner.identity_of.insert(native(tree.path("top/mount")), native(tree.path("top")));
        platform::ScopedOverride<fsops::FileSystem> scoped(scanner);
        // The total is 4 and not 6: top/mount shows the identity of top, which the walk is already
        // inside, so the file in it is not counted.
        QCOMPARE(measure(tree.path("top")).total, qint64(4));
    }

    void each_path_is_measured_once_per_run()
    {
        TempTree tree({{"top/a", QByteArray(5, 'a')}});
        FolderSizeWorker worker;
        ReceivedSignals spy(&worker, &FolderSizeWorker::size_calculated);
        worker.start();
        worker.request_size(tree.path("top"));
        worker.request_size(tree.path("top"));
        QVERIFY(spy.wait());
        // This third request comes after the answer and must be dropped just like the second,
        // which came before it.
        worker.request_size(tree.path("top"));
        // The same folder written another way is another request.
        worker.request_size(tree.path("top") + QStringLiteral("/"));
        QTRY_COMPARE(spy.count(), 2);
        // Two signals are already there; the extra time lets a wrongly repeated measurement show
        // up in the count.
        QTest::qWait(300);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), tree.path("top") + QStringLiteral("/"));
    }

    void a_pause_holds_the_next_request_but_not_the_walk_under_way()
    {
        TempTree tree({{"first/a", QByteArray(1, 'a')}, {"second/b", QByteArray(2, 'b')}});
        ScriptedFileSystem scanner;
        scanner.gate_path = native(tree.path("first"));
        platform::ScopedOverride<fsops::FileSystem> scoped(scanner);
        FolderSizeWorker worker;
        ReceivedSignals spy(&worker, &FolderSizeWorker::size_calculated);
        worker.start();
        worker.request_size(tree.path("first"));
        // Once this succeeds the thread is inside the listing of the first folder, so the pause
        // below is sure to fall in the middle of a walk.
        QVERIFY(scanner.entered.tryAcquire(1, 5000));
        worker.set_paused(true);
        worker.request_size(tree.path("second"));
        scanner.gate.release();
        QVERIFY(spy.wait());
        QCOMPARE(spy.at(0).at(0).toString(), tree.path("first"));
        // Long enough for several polls of the paused worker, any of which could wrongly pick up
        // the second request.
        QTest::qWait(400);
        QCOMPARE(spy.count(), 1);
        worker.set_paused(false);
        // The request made during the pause was kept, not dropped, and is served without being
        // made again.
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(1).value<qint64>(), qint64(2));
    }

    void stop_during_a_walk_reports_nothing()
    {
        TempTree tree({{"top/a", QByteArray(1, 'a')}, {"top/sub/b", QByteArray(2, 'b')}});
        ScriptedFileSystem scanner;
        scanner.gate_path = native(tree.path("top"));
        platform::ScopedOverride<fsops::FileSystem> scoped(scanner);
        FolderSizeWorker worker;
        ReceivedSignals spy(&worker, &FolderSizeWorker::size_calculated);
        worker.start();
        worker.request_size(tree.path("top"));
        QVERIFY(scanner.entered.tryAcquire(1, 5000));
        // stop waits for the walk to reach its next folder, so let the
        // listing under way finish from another thread.
        std::thread release([&scanner] {
            QThread::msleep(100);
            scanner.gate.release();
        });
        worker.stop();
        // A std::thread that is destroyed while still joinable ends the program.
        release.join();
        QVERIFY(worker.isFinished());
        // Delivers what the worker may have queued for this thread, so a result sent by mistake
        // would be counted below.
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 0);
    }

    void pause_and_stop_are_prompt_and_logged()
    {
        LogCapture log;
        FolderSizeWorker worker;
        worker.stop(); // never started: returns at once
        FolderSizeWorker started;
        started.start();
        started.set_paused(true);
        QElapsedTimer timer;
        timer.start();
        started.stop();
        QVERIFY2(timer.elapsed() < 1000, "a paused worker stops within its 0.1 s poll");
        started.stop();
        // The capture was there before both workers, so this also shows that stopping logs
        // nothing, whether the worker never ran, was paused or had already ended.
        QCOMPARE(log.lines(), QStringList{QStringLiteral("DEBUG: FolderSizeWorker paused state set to: True")});
    }
};

DIRSCOPE_TEST_MAIN(TestFolderSizeWorker)
#include "tst_folder_size_worker.moc"
