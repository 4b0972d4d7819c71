// The terminal's du on a tree of many small files, timed inside a terminal
// session (the summary "du -s" and the per-folder listing "du" with its
// lines going to a file), beside GNU "du -sb" and "du -b" run on the same
// tree in the same benchmark. The GNU figures are the tool's run minus an
// empty process's start, so program start-up does not swamp the ratio; the
// runs of the two kinds are interleaved. The summary total and the number of
// listed folders are checked against the generated tree.
//
//   bench_du [files] [runs]      (default 100000 files, 5 runs)

#include "bench_common.h"
#include "session_timing.h"
#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Files of 1 to 4000 bytes in folders of 100, two levels deep; returns the
// byte total, or -1 when the tree cannot be made.
qint64 make_tree(const QString& root, int files)
{
    const int per_folder = 100;
    const QByteArray body(4000, 'x');
    qint64 total = 0;
    for (int i = 0; i < files; ++i) {
        const int folder_number = i / per_folder;
        const QString folder = root + QStringLiteral("/g%1/d%2").arg(folder_number / 50).arg(folder_number);
        if (i % per_folder == 0 && !QDir().mkpath(folder))
            return -1;
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/f%1").arg(i));
        const int size = 1 + (i * 37) % 4000;
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, body.constData(), size_t(size)) != size)
            return -1;
        ::close(fd);
        total += size;
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir work;
    const QString root = work.path();
    const qint64 total = make_tree(root + QStringLiteral("/tree"), files);
    if (total < 0) {
        std::fprintf(stderr, "cannot build the tree\n");
        return 1;
    }
    TerminalSession session(nullptr, root);

    std::vector<double> ours_s, ours_list, gnu_s, gnu_list, empty;
    for (int run = 0; run < runs; ++run) {
        empty.push_back(run_tool(root, QStringLiteral("true"), {}));
        ours_s.push_back(run_in_session(session, QStringLiteral("du -s tree > sum.txt")));
        gnu_s.push_back(run_tool(root, QStringLiteral("du"), {QStringLiteral("-sb"), QStringLiteral("tree")}));
        ours_list.push_back(run_in_session(session, QStringLiteral("du tree > list.txt")));
        gnu_list.push_back(run_tool(root, QStringLiteral("du"), {QStringLiteral("-b"), QStringLiteral("tree")}));
    }

    QFile sum(root + QStringLiteral("/sum.txt"));
    QFile list(root + QStringLiteral("/list.txt"));
    const bool read = sum.open(QIODevice::ReadOnly) && list.open(QIODevice::ReadOnly);
    const QByteArray expected_sum = QByteArray::number((total + 1023) / 1024) + "\ttree\n";
    const int folders = (files + 99) / 100;
    const int groups = (folders + 49) / 50;
    const bool same = read && sum.readAll() == expected_sum && list.readAll().count('\n') == folders + groups + 1;

    const double start = median(empty);
    std::printf("%d files, median of %d runs; GNU figures less %.1f ms of process start\n", files, runs, start);
    const auto row = [&](const char* what, const std::vector<double>& ours, const std::vector<double>& gnu) {
        const double o = median(ours);
        const double g = std::max(0.1, median(gnu) - start);
        std::printf("%-8s session %8.1f ms   GNU %8.1f ms   ratio %.2f (goal <= 2)\n", what, o, g, o / g);
    };
    row("du -s", ours_s, gnu_s);
    row("du", ours_list, gnu_list);
    std::printf("content: %s\n", same ? "totals and folders as generated" : "DIFFERS from the generated tree");
    return same ? 0 : 1;
}
