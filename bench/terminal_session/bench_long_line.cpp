// One long line without a line feed (a minified file) through a terminal
// session's screen, each beside the same bytes in lines of 80 characters:
//
// - shown: `cat` (built in, then /bin/cat) of a file of one line of
//   "word0001 " repeated, in a tab shown offscreen at 900 x 500 with the
//   terminal's default scrollback of 1000 lines, until the window has drawn
//   it;
// - hidden: /bin/cat of such a line into a tab that is not shown, at a
//   quarter, half and all of the size, with the longest time the event loop
//   went without turning while the program ran.
//
//   bench_long_line [MB shown] [MB hidden]      (default 5 and 50)

#include "bench_support.h"
#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// "word0000 word0001 ..." up to `bytes`, as one line or as lines of 80
// characters (79 and a line feed).
bool write_text(const QString& path, qsizetype bytes, bool one_line)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk;
    qsizetype column = 0;
    for (int i = 0; chunk.size() < (1 << 20); ++i) {
        const QByteArray word = "word" + QByteArray::number(i % 10000).rightJustified(4, '0') + ' ';
        for (const char c : word) {
            if (!one_line && column == 79) {
                chunk += '\n';
                column = 0;
            }
            chunk += c;
            ++column;
        }
    }
    chunk.truncate(1 << 20);
    for (qsizetype written = 0; written < bytes; written += chunk.size())
        file.write(chunk.constData(), std::min<qsizetype>(chunk.size(), bytes - written));
    return file.error() == QFileDevice::NoError;
}

// The last characters of the file at `path`.
QString tail_of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(std::max<qint64>(0, file.size() - 60)))
        return QStringLiteral("(unreadable)");
    return QString::fromUtf8(file.readAll());
}

struct Run {
    double ms = 0;
    double longest_stall_ms = 0;
};

// Runs `line` in `session` until its output is on the screen and drawn.
Run run(TerminalSession& session, const QString& line)
{
    session.clear_output();
    QApplication::processEvents();
    QElapsedTimer clock;
    QElapsedTimer since_tick;
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(since_tick.nsecsElapsed()) / 1e6);
        since_tick.restart();
    });
    clock.start();
    since_tick.start();
    ticker.start();
    session.execute_command_line(line, false);
    session.flush_output();
    QApplication::processEvents();
    ticker.stop();
    longest = std::max(longest, double(since_tick.nsecsElapsed()) / 1e6);
    return Run{double(clock.nsecsElapsed()) / 1e6, longest};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double shown_mb = argc > 1 ? std::max(0.01, std::atof(argv[1])) : 5;
    const double hidden_mb = argc > 2 ? std::max(0.01, std::atof(argv[2])) : 50;
    QTemporaryDir work;
    const auto bytes = [](double mb) { return static_cast<qsizetype>(mb * (1 << 20)); };
    const QString line_file = work.path() + QStringLiteral("/line.txt");
    const QString lines_file = work.path() + QStringLiteral("/lines.txt");
    if (!write_text(line_file, bytes(shown_mb), true) || !write_text(lines_file, bytes(shown_mb), false))
        return 1;

    TerminalSession shown(nullptr, work.path());
    shown.output_area->document()->setMaximumBlockCount(1000);
    shown.resize(900, 500);
    shown.show();
    QApplication::processEvents();

    bool goals = true;
    bool shows_the_end = true;
    std::printf("shown at 900 x 500, %.1f MB\n", shown_mb);
    for (const QString& cat : {QStringLiteral("cat"), QStringLiteral("/bin/cat")}) {
        // Once before, so both find the files in the cache alike.
        run(shown, cat + QStringLiteral(" lines.txt"));
        const Run lines = run(shown, cat + QStringLiteral(" lines.txt"));
        shows_the_end = shows_the_end && shown.screen_text().endsWith(tail_of(lines_file));
        const Run line = run(shown, cat + QStringLiteral(" line.txt"));
        shows_the_end = shows_the_end && shown.screen_text().endsWith(tail_of(line_file));
        const double ratio = line.ms / std::max(0.1, lines.ms);
        goals = goals && ratio <= 2;
        std::printf("  %-9s one line %9.1f ms   80-character lines %9.1f ms   ratio %.2f (goal <= 2)\n",
                    qPrintable(cat), line.ms, lines.ms, ratio);
    }

    TerminalSession hidden(nullptr, work.path());
    hidden.output_area->document()->setMaximumBlockCount(1000);
    hidden.resize(900, 500);
    hidden.show();
    QApplication::processEvents();
    hidden.hide();
    std::printf("hidden, /bin/cat of one line\n");
    const QString big = work.path() + QStringLiteral("/big.txt");
    double first_rate = 0;
    for (const double share : {0.25, 0.5, 1.0}) {
        const double mb = hidden_mb * share;
        if (!write_text(big, bytes(mb), true))
            return 1;
        const Run line = run(hidden, QStringLiteral("/bin/cat big.txt"));
        const double rate = line.ms / mb;
        if (first_rate == 0)
            first_rate = rate;
        shows_the_end = shows_the_end && hidden.screen_text().endsWith(tail_of(big));
        goals = goals && line.longest_stall_ms < 1000 && rate <= 1.5 * first_rate;
        std::printf("  %7.1f MB %9.1f ms   %6.1f ms per MB   longest stall %7.1f ms (goal < 1000; per MB no more "
                    "than 1.5 times the smallest run's)\n",
                    mb, line.ms, rate, line.longest_stall_ms);
    }
    std::printf("%s\n", goals ? "goals met" : "GOAL MISSED");
    if (!shows_the_end)
        std::printf("THE SCREEN DOES NOT END WITH THE TEXT'S END\n");
    return shows_the_end ? 0 : 1;
}
