// Time from process start to the main window shown and the event loop idle:
// Dirscope's real start sequence beside a bare QMainWindow program, both
// started as child processes of this benchmark in the same run.
//
//   bench_startup [runs]      (default 15 runs of each, medians reported)

#include "bench_common.h"
#include "views/app_start.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Once the loop has shown the window and has nothing left to do, report and
// leave without touching anything else.
void report_when_idle()
{
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
        std::_Exit(0);
    });
}

int run_bare(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(900, 600);
    window.show();
    report_when_idle();
    return app.exec();
}

double time_child(const QString& mode, const QString& home)
{
    QProcess child;
    child.setProcessEnvironment(offscreen_environment(home));
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode});
    if (!child.waitForFinished(60000) || !child.readAllStandardOutput().contains("ready"))
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "bare") == 0)
            return run_bare(1, argv);
        qAddPreRoutine(report_when_idle);
        return run_application(1, argv);
    }

    QCoreApplication app(argc, argv);
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 15;
    QTemporaryDir home;
    std::vector<double> bare;
    std::vector<double> dirscope;
    for (int i = 0; i < runs; ++i) {
        // Interleave the two so both see the same machine load.
        bare.push_back(time_child(QStringLiteral("bare"), home.path()));
        dirscope.push_back(time_child(QStringLiteral("dirscope"), home.path()));
    }
    if (std::min(*std::min_element(bare.begin(), bare.end()), *std::min_element(dirscope.begin(), dirscope.end())) < 0) {
        std::fprintf(stderr, "bench_startup: a child did not come up\n");
        return 1;
    }
    const double bare_ms = median(bare);
    const double dirscope_ms = median(dirscope);
    std::printf("start to idle window (median of %d): dirscope %.1f ms, bare QMainWindow %.1f ms, ratio %.2f (goal <= 1.5)\n",
                runs, dirscope_ms, bare_ms, dirscope_ms / bare_ms);
    return 0;
}
