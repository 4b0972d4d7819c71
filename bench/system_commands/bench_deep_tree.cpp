// The terminal's du, du -s and find on a tree that is one folder deep on
// each of its levels (5,000 levels by default, a file of 1000 bytes at the
// bottom), each timed inside a terminal session with its lines going to a
// file, beside GNU "du -b", "du -sb" and "find" writing theirs to a file in
// the same run. The GNU figures are the tool's run minus an empty process's
// start, so program start-up does not swamp the ratio; the runs of the kinds
// are interleaved. A path of depth d is d names long, so the lines of du and
// find hold text in the square of the depth for both sides alike; what is
// measured is the work each level costs beyond that. Checked: the summary
// total, one du line per folder, and find's lines the same as GNU's (in
// another order: find lists a folder's entries before going into them).
// A last row, for scale, copies du's lines with cat through the session's
// redirection beside GNU cat: what writing that much text costs a session
// whatever the command.
//
//   bench_deep_tree [levels] [runs]      (default 5000 levels, 5 runs)

#include "bench_common.h"
#include "session_timing.h"
#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int FILE_SIZE = 1000;

// `levels` folders named "d", each in the one before, below `root` (made
// here), the file "f" at the bottom. Made through descriptors: the paths
// grow far beyond what the system takes as one path.
bool make_chain(const QString& root, int levels)
{
    const QByteArray top = QFile::encodeName(root);
    if (::mkdir(top.constData(), 0755) != 0)
        return false;
    int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < levels && fd >= 0; ++level) {
        const int below = ::mkdirat(fd, "d", 0755) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY) : -1;
        ::close(fd);
        fd = below;
    }
    if (fd < 0)
        return false;
    const int file = ::openat(fd, "f", O_CREAT | O_WRONLY | O_TRUNC, 0644);
    const QByteArray body(FILE_SIZE, 'x');
    const bool written = file >= 0 && ::write(file, body.constData(), body.size()) == body.size();
    if (file >= 0)
        ::close(file);
    ::close(fd);
    return written;
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> sorted_lines(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int levels = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir work;
    const QString root = work.path();
    if (!make_chain(root + QStringLiteral("/tree"), levels)) {
        std::fprintf(stderr, "cannot build the tree\n");
        return 1;
    }
    TerminalSession session(nullptr, root);

    std::vector<double> empty, ours_s, gnu_s, ours_list, gnu_list, ours_find, gnu_find, ours_cat, gnu_cat;
    for (int run = 0; run < runs; ++run) {
        empty.push_back(run_tool(root, QStringLiteral("true"), {}));
        ours_s.push_back(run_in_session(session, QStringLiteral("du -s tree > sum.txt")));
        gnu_s.push_back(run_tool(root, QStringLiteral("du"), {QStringLiteral("-sb"), QStringLiteral("tree")},
                                 QStringLiteral("gnu_sum.txt")));
        ours_list.push_back(run_in_session(session, QStringLiteral("du tree > list.txt")));
        gnu_list.push_back(run_tool(root, QStringLiteral("du"), {QStringLiteral("-b"), QStringLiteral("tree")},
                                    QStringLiteral("gnu_list.txt")));
        ours_find.push_back(run_in_session(session, QStringLiteral("find tree > found.txt")));
        gnu_find.push_back(run_tool(root, QStringLiteral("find"), {QStringLiteral("tree")},
                                    QStringLiteral("gnu_found.txt")));
        ours_cat.push_back(run_in_session(session, QStringLiteral("cat list.txt > copy.txt")));
        gnu_cat.push_back(run_tool(root, QStringLiteral("cat"), {QStringLiteral("list.txt")},
                                   QStringLiteral("gnu_copy.txt")));
    }

    const QByteArray list = read(root + QStringLiteral("/list.txt"));
    const bool sum_same = read(root + QStringLiteral("/sum.txt")) == "1\ttree\n";
    const bool list_same = list.count('\n') == levels + 1 && list.endsWith("\ttree\n");
    const bool cat_same = read(root + QStringLiteral("/copy.txt")) == list;
    const bool find_same =
        sorted_lines(read(root + QStringLiteral("/found.txt"))) == sorted_lines(read(root + QStringLiteral("/gnu_found.txt")));

    const double start = median(empty);
    std::printf("a chain of %d folders, median of %d runs; GNU figures less %.1f ms of process start\n", levels, runs,
                start);
    const auto row = [&](const char* what, const char* gnu_what, const std::vector<double>& ours,
                         const std::vector<double>& gnu, bool same, const char* goal) {
        const double o = median(ours);
        const double g = std::max(0.1, median(gnu) - start);
        std::printf("%-6s session %9.1f ms   %-7s %9.1f ms   ratio %5.2f %-12s %s\n", what, o, gnu_what, g, o / g,
                    goal, same ? "same" : "DIFFERENT");
    };
    row("du -s", "du -sb", ours_s, gnu_s, sum_same, "(goal <= 2)");
    row("du", "du -b", ours_list, gnu_list, list_same, "(goal <= 2)");
    row("find", "find", ours_find, gnu_find, find_same, "(goal <= 2)");
    std::printf("for scale, du's %.1f MB of lines through a redirection:\n", double(list.size()) / (1024 * 1024));
    row("cat", "cat", ours_cat, gnu_cat, cat_same, "");

    // The tree is deeper than a path may be: GNU rm takes it down level by
    // level, which QTemporaryDir cannot.
    run_tool(root, QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("tree")});
    return sum_same && list_same && find_same && cat_same ? 0 : 1;
}
