// Folder sizes of a generated tree: FolderSizeWorker's walk, from request to
// result, beside `du -sb` on the same tree in the same run. The tree is read
// once by both before timing, so both see a warm cache. du's figure has the
// start of an empty process taken off, so program start-up does not count.
//
//   bench_folder_sizes [files] [runs]     (default 100000 files, 7 runs; medians)

#include "bench_common.h"
#include "devices/folder_size_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int FILES_PER_FOLDER = 100;
constexpr int FOLDERS_PER_GROUP = 10;

// Folders of 100 files, grouped by ten: 100,000 files make 1,000 folders in
// 100 groups. Files get lengths up to 64 KiB without taking disk space.
qint64 make_tree(const QString& root, int files)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<qint64> length(0, 64 * 1024);
    qint64 total = 0;
    const int folders = (files + FILES_PER_FOLDER - 1) / FILES_PER_FOLDER;
    int made = 0;
    for (int folder = 0; folder < folders; ++folder) {
        const QString dir = QStringLiteral("%1/group%2/folder%3").arg(root).arg(folder / FOLDERS_PER_GROUP).arg(folder);
        QDir().mkpath(dir);
        for (int i = 0; i < FILES_PER_FOLDER && made < files; ++i, ++made) {
            QFile file(QStringLiteral("%1/file%2.dat").arg(dir).arg(i));
            const qint64 bytes = length(random);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes)) {
                std::fprintf(stderr, "bench_folder_sizes: cannot write %s\n", qPrintable(file.fileName()));
                std::exit(1);
            }
            total += bytes;
        }
    }
    return total;
}

// One fresh worker per run, since a worker measures each path once.
double time_worker(const QString& root, qint64* total)
{
    FolderSizeWorker worker;
    worker.start();
    QEventLoop loop;
    QObject::connect(&worker, &FolderSizeWorker::size_calculated, &loop,
                     [&](const QString&, qint64 bytes, const QString&) {
                         *total = bytes;
                         loop.quit();
                     });
    QElapsedTimer timer;
    timer.start();
    worker.request_size(root);
    loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    worker.stop();
    return ms;
}

double time_process(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_folder_sizes: %s failed\n", qPrintable(program));
        std::exit(1);
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    if (output)
        *output = process.readAllStandardOutput();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 7;
    const QString du = QStandardPaths::findExecutable(QStringLiteral("du"));
    const QString empty = QStandardPaths::findExecutable(QStringLiteral("true"));
    if (du.isEmpty() || empty.isEmpty()) {
        std::fprintf(stderr, "bench_folder_sizes: du and true are needed on PATH\n");
        return 1;
    }

    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/tree");
    std::printf("making a tree of %d files...\n", files);
    std::fflush(stdout);
    const qint64 expected = make_tree(root, files);

    // Warm the cache for both.
    qint64 total = 0;
    time_process(du, {QStringLiteral("-sb"), root});
    time_worker(root, &total);
    if (total != expected) {
        std::fprintf(stderr, "bench_folder_sizes: total %lld, expected %lld\n", total, expected);
        return 1;
    }

    std::vector<double> worker_ms;
    std::vector<double> du_ms;
    std::vector<double> start_ms;
    QByteArray du_output;
    for (int i = 0; i < runs; ++i) {
        // Interleaved, so all three see the same machine load.
        worker_ms.push_back(time_worker(root, &total));
        du_ms.push_back(time_process(du, {QStringLiteral("-sb"), root}, &du_output));
        start_ms.push_back(time_process(empty, {}));
    }
    const double ours = median(worker_ms);
    const double start = median(start_ms);
    const double theirs = std::max(0.001, median(du_ms) - start);
    std::printf("total %lld bytes (%s); du -sb, which also counts the folders themselves: %s",
                total, qPrintable(FolderSizeWorker::format_size(total)), du_output.constData());
    std::printf("folder sizes of %d files (median of %d): FolderSizeWorker %.1f ms, du -sb %.1f ms "
                "(process start %.1f ms taken off), ratio %.2f (goal <= 1.2)\n",
                files, runs, ours, theirs, start, ours / theirs);
    return 0;
}
