// Extracting archives of many small files with the terminal's tar -xf and
// unzip, each timed inside a terminal session, beside GNU tar -xf and
// Info-ZIP's unzip run in the same benchmark on the same archives:
//   - a tar archive made as `tar -cf a.tar .` makes it, every member named
//     "./..." (20,000 files of 100 bytes by default), the form that once
//     took the slow way by paths;
//   - a zip archive made by Info-ZIP's zip of 5,000 files of 1 KB in 50
//     folders.
// Each extraction goes into an empty folder of its own; the tools' figures
// are their run less an empty process's start, so program start-up does not
// swamp the ratio. The runs of the two kinds are interleaved so both see the
// same machine load and warm caches, and the extracted trees are compared.
//
// Each figure is the best of the runs, the one least disturbed by other load.
//
//   bench_archive_extraction [tar files] [zip files] [runs]
//                            (default 20000 and 5000 files, 5 runs)

#include "bench_common.h"
#include "session_timing.h"
#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool write_file(const QString& path, const QByteArray& body)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    const bool written = fd >= 0 && ::write(fd, body.constData(), size_t(body.size())) == body.size();
    if (fd >= 0)
        ::close(fd);
    return written;
}

// `files` files of `size` bytes spread over `folders` folders of `root`
// (all in `root` itself when `folders` is 0).
bool make_files(const QString& root, int files, int folders, int size)
{
    const QByteArray body(size, 'y');
    for (int i = 0; i < files; ++i) {
        QString folder = root;
        if (folders > 0)
            folder += QStringLiteral("/d%1").arg(i % folders, 3, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder) || !write_file(folder + QStringLiteral("/s%1.txt").arg(i, 6, 10, QLatin1Char('0')), body))
            return false;
    }
    return true;
}

// One kind of extraction, ours and the tool's, each into an empty folder.
struct Extraction {
    Extraction(QString ours_command, QStringList ours_args, QString tool_program, QStringList tool_words)
        : command(std::move(ours_command))
        , args(std::move(ours_args))
        , tool(std::move(tool_program))
        , tool_args(std::move(tool_words))
    {
    }

    QString command;       // ours
    QStringList args;      // ours, from the folder extracted into
    QString tool;
    QStringList tool_args; // from the folder extracted into
    std::vector<double> ours;
    std::vector<double> theirs;
    bool same = true;

    void run_once(TerminalSession& session, const QString& root, bool compare)
    {
        const QString ours_out = root + QStringLiteral("/x_ours"), tool_out = root + QStringLiteral("/x_tool");
        QDir().mkpath(ours_out);
        QDir().mkpath(tool_out);
        session.change_directory(ours_out);
        ours.push_back(run_in_session(session, command, args));
        session.flush_output();
        const QString said = session.screen_text();
        session.change_directory(root);
        theirs.push_back(run_tool(tool_out, tool, tool_args));
        if (compare) {
            const QStringList listing = tree_listing(ours_out);
            same = !said.contains(QLatin1String("rror")) && listing == tree_listing(tool_out) && listing.size() > 1;
        }
        QDir(ours_out).removeRecursively();
        QDir(tool_out).removeRecursively();
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int tar_files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int zip_files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
        std::fprintf(stderr, "Info-ZIP's zip and unzip are needed\n");
        return 1;
    }

    QTemporaryDir work;
    const QString root = work.path();
    const bool built = make_files(root + QStringLiteral("/flat"), tar_files, 0, 100)
        && QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-C"), root + QStringLiteral("/flat"),
                                                     QStringLiteral("-cf"), root + QStringLiteral("/dot.tar"),
                                                     QStringLiteral(".")})
            == 0
        && make_files(root + QStringLiteral("/spread"), zip_files, 50, 1024)
        && run_tool(root + QStringLiteral("/spread"), QStringLiteral("zip"),
                    {QStringLiteral("-qr"), root + QStringLiteral("/spread.zip"), QStringLiteral(".")})
            >= 0
        && QFile::exists(root + QStringLiteral("/spread.zip"));
    if (!built) {
        std::fprintf(stderr, "cannot build the archives\n");
        return 1;
    }
    TerminalSession session(nullptr, root);

    Extraction untar{QStringLiteral("tar"), {QStringLiteral("-xf"), QStringLiteral("../dot.tar")},
                     QStringLiteral("tar"), {QStringLiteral("-xf"), QStringLiteral("../dot.tar")}};
    // Both print a line for each entry.
    Extraction unzip{QStringLiteral("unzip"), {QStringLiteral("../spread.zip")},
                     QStringLiteral("unzip"), {QStringLiteral("../spread.zip")}};
    std::vector<double> empty;
    for (int run = 0; run < runs; ++run) {
        empty.push_back(run_tool(root, QStringLiteral("true"), {}));
        untar.run_once(session, root, run == 0);
        unzip.run_once(session, root, run == 0);
    }

    const double start = best(empty);
    std::printf("best of %d runs; tool figures less %.1f ms of process start\n", runs, start);
    const auto row = [&](const char* what, const Extraction& extraction, const char* tool) {
        const double o = best(extraction.ours);
        const double t = std::max(0.1, best(extraction.theirs) - start);
        std::printf("%-34s session %8.1f ms   %s %8.1f ms   ratio %.2f (goal <= 1.5)\n", what, o, tool, t, o / t);
    };
    row(qPrintable(QStringLiteral("tar -xf, %1 files named ./NAME").arg(tar_files)), untar, "GNU tar");
    row(qPrintable(QStringLiteral("unzip, %1 files in 50 folders").arg(zip_files)), unzip, "Info-ZIP");
    const bool same = untar.same && unzip.same;
    std::printf("content: %s\n", same ? "same as the tools'" : "DIFFERS from the tools'");
    return same ? 0 : 1;
}
