// Copying, removing and archiving a tree of many small files with the
// terminal's cp, rm -r and tar -cf, each timed inside a terminal session,
// beside GNU cp -r, rm -r and tar -cf run in the same benchmark on the same
// tree; then extracting as many files of 100 bytes, all in one folder, with
// tar -xf beside GNU tar -xf, each into an empty folder. The GNU figures are
// the tool's run minus an empty process's start, so program start-up does
// not swamp the ratio. The runs of the two kinds are interleaved so both see
// the same machine load and warm caches. The copies, the archives' member
// lists and the extracted files are compared with the GNU tools'.
//
// Each figure is the best of the runs, the one least disturbed by other load.
//
//   bench_file_commands [files] [runs]      (default 20000 files, 5 runs)

#include "bench_common.h"
#include "session_timing.h"
#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool make_tree(const QString& root, int files)
{
    const int per_folder = 100;
    const QByteArray body(64, 'x');
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/d%1").arg(i / per_folder, 4, 10, QLatin1Char('0'));
        if (i % per_folder == 0 && !QDir().mkpath(folder))
            return false;
        const QByteArray path = (folder + QStringLiteral("/f%1.txt").arg(i, 6, 10, QLatin1Char('0'))).toLocal8Bit();
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, body.constData(), size_t(body.size())) != body.size())
            return false;
        ::close(fd);
    }
    return true;
}

// `files` files of 100 bytes in the one folder `folder`.
bool make_flat_folder(const QString& folder, int files)
{
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray body(100, 'y');
    for (int i = 0; i < files; ++i) {
        const QByteArray path = (folder + QStringLiteral("/s%1.txt").arg(i, 6, 10, QLatin1Char('0'))).toLocal8Bit();
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, body.constData(), size_t(body.size())) != body.size())
            return false;
        ::close(fd);
    }
    return true;
}

QStringList sorted_lines(const QByteArray& text)
{
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines) {
        while (line.endsWith(QLatin1Char('/')))
            line.chop(1);
    }
    lines.sort();
    return lines;
}

QByteArray tool_output(const QString& cwd, const QString& program, const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(cwd);
    process.start(program, args);
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir work;
    const QString root = work.path();
    if (!make_tree(root + QStringLiteral("/tree"), files)) {
        std::fprintf(stderr, "cannot build the tree\n");
        return 1;
    }
    if (!make_flat_folder(root + QStringLiteral("/flat"), files)
        || QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-C"), root, QStringLiteral("-cf"),
                                                     root + QStringLiteral("/flat.tar"), QStringLiteral("flat")})
            != 0) {
        std::fprintf(stderr, "cannot build the folder of small files and its archive\n");
        return 1;
    }
    TerminalSession session(nullptr, root);

    const QString cp = QStringLiteral("cp"), rm = QStringLiteral("rm"), tar = QStringLiteral("tar");
    const QString tree = QStringLiteral("tree");
    std::vector<double> ours_cp, ours_rm, ours_tar, ours_untar, gnu_cp, gnu_rm, gnu_tar, gnu_untar, empty;
    bool same = true;
    for (int run = 0; run < runs; ++run) {
        empty.push_back(run_tool(root, QStringLiteral("true"), {}));
        ours_cp.push_back(run_in_session(session, cp, {tree, QStringLiteral("copy")}));
        gnu_cp.push_back(run_tool(root, cp, {QStringLiteral("-r"), tree, QStringLiteral("gnu_copy")}));
        ours_tar.push_back(run_in_session(session, tar, {QStringLiteral("-cf"), QStringLiteral("ours.tar"), tree}));
        gnu_tar.push_back(run_tool(root, tar, {QStringLiteral("-cf"), QStringLiteral("gnu.tar"), tree}));
        if (run == 0) {
            same = tree_listing(root + QStringLiteral("/copy")) == tree_listing(root + QStringLiteral("/gnu_copy"))
                && sorted_lines(tool_output(root, tar, {QStringLiteral("-tf"), QStringLiteral("ours.tar")}))
                    == sorted_lines(tool_output(root, tar, {QStringLiteral("-tf"), QStringLiteral("gnu.tar")}));
        }
        ours_rm.push_back(run_in_session(session, rm, {QStringLiteral("-r"), QStringLiteral("copy")}));
        gnu_rm.push_back(run_tool(root, rm, {QStringLiteral("-r"), QStringLiteral("gnu_copy")}));
        if (QDir(root + QStringLiteral("/copy")).exists())
            same = false;

        // Each extraction into an empty folder of its own.
        const QString ours_out = root + QStringLiteral("/x_ours"), gnu_out = root + QStringLiteral("/x_gnu");
        QDir().mkpath(ours_out);
        QDir().mkpath(gnu_out);
        session.change_directory(ours_out);
        ours_untar.push_back(run_in_session(session, tar, {QStringLiteral("-xf"), QStringLiteral("../flat.tar")}));
        session.flush_output();
        const QString untar_output = session.screen_text();
        session.change_directory(root);
        gnu_untar.push_back(run_tool(gnu_out, tar, {QStringLiteral("-xf"), QStringLiteral("../flat.tar")}));
        if (run == 0) {
            same = same && untar_output.trimmed().isEmpty()
                && tree_listing(ours_out) == tree_listing(gnu_out) && tree_listing(ours_out).size() == files + 1;
        }
        QDir(ours_out).removeRecursively();
        QDir(gnu_out).removeRecursively();
    }

    const double start = best(empty);
    std::printf("%d files, best of %d runs; GNU figures less %.1f ms of process start\n", files, runs, start);
    const auto row = [&](const char* what, const std::vector<double>& ours, const std::vector<double>& gnu,
                         const char* goal) {
        const double o = best(ours);
        const double g = std::max(0.1, best(gnu) - start);
        std::printf("%-10s session %8.1f ms   GNU %8.1f ms   ratio %.2f (goal <= %s)\n", what, o, g, o / g, goal);
    };
    row("cp", ours_cp, gnu_cp, "2");
    row("rm -r", ours_rm, gnu_rm, "2");
    row("tar -cf", ours_tar, gnu_tar, "2");
    row("tar -xf", ours_untar, gnu_untar, "1.5");
    std::printf("content: %s\n", same ? "same as the GNU tools'" : "DIFFERS from the GNU tools'");
    return same ? 0 : 1;
}
