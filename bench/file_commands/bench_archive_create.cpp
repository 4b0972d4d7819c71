// Packing a tree of small files with the terminal's zip -r and tar -czf,
// each timed inside a terminal session of a process of its own (as a user's
// first archive of a session is made: a heap that has not grown large yet),
// beside Info-ZIP's `zip -qr` and GNU
// `tar -czf` run in the same benchmark on the same tree. The tools' figures
// are their run minus an empty process's start, so program start-up does not
// swamp the ratio; the runs of the two kinds are interleaved so both see the
// same machine load and warm caches. Each archive's content is checked
// against the tool's: the same members, each with the same length and CRC-32
// as Info-ZIP's unzip reads them (zip: the files; zip -r stores only the
// top folder's own entry), the same member list and sizes as GNU tar lists
// them (tar).
//
// Each figure is the best of the runs, the one least disturbed by other load.
//
//   bench_archive_create [files] [runs]      (default 5000 files, 5 runs)

#include "bench_common.h"
#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// `files` files of 1 KB of text, 100 to a folder (50 folders by default).
bool make_tree(const QString& root, int files)
{
    const int per_folder = 100;
    QRandomGenerator random(38);
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/d%1").arg(i / per_folder, 3, 10, QLatin1Char('0'));
        if (i % per_folder == 0 && !QDir().mkpath(folder))
            return false;
        QByteArray body(1024, Qt::Uninitialized);
        for (char& c : body)
            c = char('a' + random.bounded(26));
        const QByteArray path = (folder + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0'))).toLocal8Bit();
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, body.constData(), size_t(body.size())) != body.size())
            return false;
        ::close(fd);
    }
    return true;
}

// What `program` printed, or nothing when it failed.
QByteArray tool_output(const QString& cwd, const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(cwd);
    process.start(program, args);
    process.waitForFinished(-1);
    const bool succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = succeeded;
    return succeeded ? process.readAllStandardOutput() : QByteArray();
}

// The files of a zip archive as Info-ZIP's unzip reads them: name, length
// and CRC-32, sorted; empty when unzip finds the archive damaged.
QStringList zip_content(const QString& cwd, const QString& archive)
{
    bool whole = false;
    tool_output(cwd, QStringLiteral("unzip"), {QStringLiteral("-tqq"), archive}, &whole);
    if (!whole)
        return {};
    QStringList members;
    // "  Length  Method  Size  Cmpr  Date  Time  CRC-32  Name"
    const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s+\\S+\\s+\\d+\\s+\\S+\\s+\\S+\\s+\\S+\\s+([0-9a-f]{8})\\s+(.+)$"));
    const QString listing = QString::fromUtf8(tool_output(cwd, QStringLiteral("unzip"), {QStringLiteral("-v"), archive}));
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        if (match.hasMatch() && !match.captured(3).endsWith(QLatin1Char('/')))
            members.append(match.captured(3) + QLatin1Char(' ') + match.captured(1) + QLatin1Char(' ') + match.captured(2));
    }
    members.sort();
    return members;
}

// The members of a compressed tar archive as GNU tar lists them: name and
// size, sorted.
QStringList tar_content(const QString& cwd, const QString& archive)
{
    QStringList members;
    const QString listing = QString::fromUtf8(tool_output(cwd, QStringLiteral("tar"), {QStringLiteral("-tvzf"), archive}));
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() >= 6) {
            QString name = fields.mid(5).join(QLatin1Char(' '));
            while (name.endsWith(QLatin1Char('/')))
                name.chop(1);
            members.append(name + QLatin1Char(' ') + fields.at(2));
        }
    }
    members.sort();
    return members;
}

const char* const SESSION_RUN = "--session-run";

// In a process of its own (this program, started with SESSION_RUN): the
// command `args` run in a new terminal session in `cwd`, timed from the
// call to its end; prints the milliseconds, then the session's screen.
int time_in_session(const QString& cwd, const QStringList& args)
{
    TerminalSession session(nullptr, cwd);
    Command* command = session.registry().get_command(args.first());
    session.clear_output();
    QElapsedTimer timer;
    timer.start();
    command->execute(session, args.mid(1));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    session.flush_output();
    std::printf("%f\n%s", ms, session.screen_text().trimmed().toUtf8().constData());
    return 0;
}

// The command `args` timed inside a session of a new process; the screen
// it left is added to `screen`.
double run_ours(const QString& cwd, const QStringList& args, QString& screen)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(SESSION_RUN), cwd} + args);
    process.waitForFinished(-1);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const qsizetype end = output.indexOf(QLatin1Char('\n'));
    screen += output.mid(end + 1);
    bool ok = false;
    const double ms = output.left(end).toDouble(&ok);
    if (!ok) {
        std::fprintf(stderr, "the session's run failed: %s\n", process.readAllStandardError().constData());
        screen += QStringLiteral("failed");
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 3 && std::strcmp(argv[1], SESSION_RUN) == 0)
        return time_in_session(QString::fromLocal8Bit(argv[2]), QCoreApplication::arguments().mid(3));
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir work;
    const QString root = work.path();
    if (!make_tree(root + QStringLiteral("/tree"), files)) {
        std::fprintf(stderr, "cannot build the tree\n");
        return 1;
    }

    const QString zip = QStringLiteral("zip"), tar = QStringLiteral("tar"), tree = QStringLiteral("tree");
    const QString ours_zip = QStringLiteral("ours.zip"), tool_zip = QStringLiteral("tool.zip");
    const QString ours_tgz = QStringLiteral("ours.tgz"), tool_tgz = QStringLiteral("tool.tgz");
    std::vector<double> ours_zips, tool_zips, ours_tgzs, tool_tgzs, empty;
    bool same = true;
    QString screen;
    for (int run = 0; run < runs; ++run) {
        // Each archive is new: zip would otherwise update the one there.
        for (const QString& name : {ours_zip, tool_zip, ours_tgz, tool_tgz})
            QFile::remove(root + QLatin1Char('/') + name);
        empty.push_back(run_tool(root, QStringLiteral("true"), {}));
        ours_zips.push_back(run_ours(root, {zip, QStringLiteral("-qr"), ours_zip, tree}, screen));
        tool_zips.push_back(run_tool(root, zip, {QStringLiteral("-qr"), tool_zip, tree}));
        ours_tgzs.push_back(run_ours(root, {tar, QStringLiteral("-czf"), ours_tgz, tree}, screen));
        tool_tgzs.push_back(run_tool(root, tar, {QStringLiteral("-czf"), tool_tgz, tree}));
        if (run == 0) {
            const QStringList zipped = zip_content(root, ours_zip);
            const QStringList packed = tar_content(root, ours_tgz);
            same = zipped.size() == files && zipped == zip_content(root, tool_zip)
                && packed.size() == files + (files + 99) / 100 + 1 && packed == tar_content(root, tool_tgz);
        }
    }

    const double start = best(empty);
    std::printf("%d files of 1 KB, best of %d runs; tools' figures less %.1f ms of process start\n", files, runs,
                start);
    const auto row = [&](const char* what, const char* tool, const std::vector<double>& ours,
                         const std::vector<double>& theirs, const char* goal) {
        const double o = best(ours);
        const double t = std::max(0.1, best(theirs) - start);
        std::printf("%-8s session %8.1f ms   %-8s %8.1f ms   ratio %.2f (goal <= %s)\n", what, o, tool, t, o / t,
                    goal);
    };
    row("zip -r", "Info-ZIP", ours_zips, tool_zips, "1.5");
    row("tar -czf", "GNU tar", ours_tgzs, tool_tgzs, "1.5");
    same = same && screen.trimmed().isEmpty();
    std::printf("content: %s\n", same ? "same as the tools'" : "DIFFERS from the tools'");
    return same ? 0 : 1;
}
