// Thumbnails of generated photos: ThumbnailWorker, from the requests to the
// last preview delivered, beside `vipsthumbnail` (Debian libvips-tools) making
// previews of the same files at the same size in the same run. vips's figure
// has the start of an empty process taken off.
//
//   bench_thumbnails [photos] [runs]     (default 200 photos of 4000 x 3000, 3 runs; medians)

#include "bench_common.h"
#include "devices/thumbnail_worker.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int WIDTH = 4000;
constexpr int HEIGHT = 3000;
// Only this many pictures are rendered and encoded. main writes each under every fourth name, so
// 200 photos are 50 copies of each.
constexpr int VARIANTS = 4;

// Smooth colour fields with grain, so the JPEG is about as large and as hard
// to decode as a camera's.
QByteArray photo(int seed)
{
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    // Seeding from the variant makes the grain repeat between runs of the same build, so timings
    // compare like with like.
    std::mt19937 random(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> grain(-12, 12);
    for (int y = 0; y < HEIGHT; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < WIDTH; ++x) {
            // The field climbs from 0 to 254 across the width and wraps at 256: with seed 3, x =
            // 3999 gives 254 + 120 = 374, stored as 118.
            const int r = (x * 255 / WIDTH + seed * 40) % 256;
            // Integer division makes vertical bands 97 pixels wide, each 7 steps greener than the
            // last until it wraps.
            const int g = (y * 255 / HEIGHT + (x / 97) * 7) % 256;
            const int b = ((x + y) * 255 / (WIDTH + HEIGHT) + seed * 25) % 256;
            // One value shifts all three channels, so the grain varies brightness.
            const int n = grain(random);
            // qRgb keeps only the low eight bits, so without the clamp a dark -5 would turn into a
            // bright 251.
            line[x] = qRgb(std::clamp(r + n, 0, 255), std::clamp(g + n, 0, 255), std::clamp(b + n, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpeg", 90);
    return bytes;
}

// One fresh worker per run, since a worker reads each path once.
double time_worker(const QStringList& files, QSize* last_size)
{
    ThumbnailWorker worker;
    worker.start();
    QEventLoop loop;
    qsizetype delivered = 0;
    // With the loop as context, the lambda runs in this thread even if the signal comes from
    // another, so the count needs no lock.
    QObject::connect(&worker, &ThumbnailWorker::thumbnail_loaded, &loop, [&](const QString&, const QImage& image) {
        *last_size = image.size();
        if (++delivered == files.size())
            loop.quit();
    });
    // Started after worker.start(), so that call is not in the figure; requests and deliveries
    // are.
    QElapsedTimer timer;
    timer.start();
    for (const QString& file : files)
        worker.request_thumbnail(file);
    loop.exec();
    // Read before stop(), which keeps the shutdown out of the figure.
    const double ms = timer.nsecsElapsed() / 1e6;
    worker.stop();
    return ms;
}

// Wall time in milliseconds from launch to exit. A failed run ends the whole benchmark, so no bad
// figure reaches a median.
double time_process(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // False also when the program could not be started, or is still running after ten minutes.
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_thumbnails: %s failed\n", qPrintable(program));
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede the QGuiApplication, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // atoi gives 0 for text that is no number, which max raises to 1, so the divisions by count
    // hold.
    const int count = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 200;
    const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 3;

    QTemporaryDir dir;
    std::printf("making %d photos of %d x %d...\n", count, WIDTH, HEIGHT);
    std::fflush(stdout);
    QStringList files;
    qint64 bytes = 0;
    for (int variant = 0; variant < std::min(count, VARIANTS); ++variant) {
        const QByteArray jpeg = photo(variant);
        // Variant 1 fills photo001, photo005, photo009 and so on; together the variants cover each
        // index once.
        for (int i = variant; i < count; i += VARIANTS) {
            QFile file(QStringLiteral("%1/photo%2.jpg").arg(dir.path()).arg(i, 3, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) {
                std::fprintf(stderr, "bench_thumbnails: cannot write %s\n", qPrintable(file.fileName()));
                return 1;
            }
            files.append(file.fileName());
            bytes += jpeg.size();
        }
    }
    // Files were appended variant by variant; sorting by name mixes the variants again.
    files.sort();
    std::printf("%.1f MB of JPEG\n", bytes / 1e6);

    QSize size;
    time_worker(files, &size); // warm the file cache
    std::vector<double> worker_ms;
    for (int i = 0; i < runs; ++i)
        worker_ms.push_back(time_worker(files, &size));
    const double ours = median(worker_ms);
    std::printf("ThumbnailWorker: %d previews of %d x %d (median of %d) %.1f ms, %.2f ms a photo\n", count,
                size.width(), size.height(), runs, ours, ours / count);

    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    const QString empty = QStandardPaths::findExecutable(QStringLiteral("true"));
    if (vips.isEmpty() || empty.isEmpty()) {
        std::printf("vipsthumbnail not found (Debian package libvips-tools): no reference figure\n");
        return 0;
    }
    const QString out = dir.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    // arg() fills both %1 places with the preview size. The %s is left for vipsthumbnail, which
    // puts each input's base name there.
    const QStringList vips_args =
        QStringList{QStringLiteral("--size"), QStringLiteral("%1x%1").arg(ThumbnailWorker::PREVIEW_SIZE),
                    QStringLiteral("--output"), out + QStringLiteral("/%s.png")}
        + files;
    std::vector<double> vips_ms;
    std::vector<double> start_ms;
    for (int i = 0; i < runs; ++i) {
        vips_ms.push_back(time_process(vips, vips_args));
        start_ms.push_back(time_process(empty, {}));
    }
    const double start = median(start_ms);
    // The floor keeps the ratio's divisor positive should the empty process measure slower than
    // vips.
    const double theirs = std::max(0.001, median(vips_ms) - start);
    // Read back to report the size really made; index 0 exists because count is at least 1.
    const QImage sample(out + QStringLiteral("/photo000.png"));
    std::printf("vipsthumbnail: previews of %d x %d (median of %d) %.1f ms (process start %.1f ms taken off)\n",
                sample.width(), sample.height(), runs, theirs, start);
    // Above 1 the worker is slower: 900 ms against 600 ms prints 1.50.
    std::printf("thumbnails of %d photos: ratio %.2f (goal <= 2)\n", count, ours / theirs);
    return 0;
}
