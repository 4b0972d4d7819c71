// Memory of a pipe: "cat F | wc -l" run inside a terminal session, over a
// file of empty lines and over a log of ordinary lines, each beside reading
// the same file whole with plain QFile in the same run. Peak memory is the
// process's high-water mark, reset before each measurement.
//
//   bench_pipe_memory [MB]      (default 20 MB per file)

#include "bench_support.h"
#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// `bytes` bytes of `line` repeated (the last copy cut to fit); the number
// of lines in it, a last one without a line feed included.
qint64 write_file(const QString& path, const QByteArray& line, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    QByteArray block;
    while (block.size() < (1 << 20))
        block += line;
    qint64 lines = 0;
    for (qint64 left = bytes; left > 0;) {
        const QByteArrayView piece = QByteArrayView(block).first(std::min<qint64>(left, block.size()));
        file.write(piece.data(), piece.size());
        lines += piece.count('\n');
        left -= piece.size();
        if (left == 0 && !piece.endsWith('\n'))
            ++lines;
    }
    return lines;
}

struct Figures {
    double ms = 0;
    double peak_mb = 0;
    qint64 lines = -1;
};

Figures plain_read(const QString& path)
{
    reset_peak_memory();
    QElapsedTimer timer;
    timer.start();
    Figures figures;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray all = file.readAll();
        figures.lines = all.count('\n') + (all.endsWith('\n') ? 0 : 1);
    }
    figures.ms = double(timer.nsecsElapsed()) / 1e6;
    figures.peak_mb = peak_memory_mb();
    return figures;
}

Figures piped_count(TerminalSession& session, const QString& name)
{
    session.clear_output();
    reset_peak_memory();
    QElapsedTimer timer;
    timer.start();
    session.execute_command_line(QStringLiteral("cat ") + name + QStringLiteral(" | wc -l"), false);
    session.flush_output();
    Figures figures;
    figures.ms = double(timer.nsecsElapsed()) / 1e6;
    figures.peak_mb = peak_memory_mb();
    bool ok = false;
    const qint64 lines = session.output_area->document()->toPlainText().trimmed().toLongLong(&ok);
    figures.lines = ok ? lines : -1;
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const qint64 bytes = megabytes << 20;
    QTemporaryDir work;

    struct Case {
        const char* title;
        QString name;
        QByteArray line;
        // Goal for the session's peak: absolute, or above the idle session.
        double goal_mb;
        bool above_idle;
    };
    const QByteArray log_line = "2026-12-17 04:12:09 INFO worker[17]: request served in 12 ms, "
                                "status 200, bytes 4096\n";
    // The log's lines are about 80 bytes: 250,000 of them in 20 MB.
    const Case cases[] = {
        {"empty lines", QStringLiteral("empty.txt"), QByteArray("\n"), 256, false},
        {"log lines", QStringLiteral("log.txt"), log_line, 100, true},
    };

    TerminalSession session(nullptr, work.path());
    show_as_a_terminal_tab(session);
    if (!reset_peak_memory()) {
        std::printf("cannot reset the peak memory (/proc/self/clear_refs)\n");
        return 1;
    }

    bool all_good = true;
    std::printf("cat F | wc -l over %lld MB files\n", static_cast<long long>(megabytes));
    for (const Case& c : cases) {
        const qint64 lines = write_file(work.path() + QLatin1Char('/') + c.name, c.line, bytes);
        const Figures plain = plain_read(work.path() + QLatin1Char('/') + c.name);
        const double idle_mb = status_memory_mb("VmRSS:");
        const Figures piped = piped_count(session, c.name);
        const double measured = c.above_idle ? piped.peak_mb - idle_mb : piped.peak_mb;
        // cat prints each line as a line of its own, and the next stage gets
        // n lines joined with n - 1 line feeds, plus one after an empty last
        // line so that it is not lost.
        const qint64 piped_lines = c.line == "\n" ? lines : lines - 1;
        const bool right = piped.lines == piped_lines && plain.lines == lines;
        // The goals are for 20 MB files; other sizes report only.
        const bool met = megabytes != 20 || measured < c.goal_mb;
        all_good = all_good && right && met;
        std::printf("%-12s %9lld lines   session %8.1f ms, peak %6.0f MB (idle %4.0f MB)   plain QFile %7.1f ms, "
                    "peak %6.0f MB   %s %.0f MB%s (goal < %.0f MB)   count right: %s\n",
                    c.title, static_cast<long long>(lines), piped.ms, piped.peak_mb, idle_mb, plain.ms, plain.peak_mb,
                    c.above_idle ? "above idle" : "peak", measured, met ? "" : " MISSED", c.goal_mb,
                    right ? "yes" : "NO");
    }
    return all_good ? 0 : 1;
}
