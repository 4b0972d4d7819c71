// An outside program printing many lines, streamed into a terminal
// session's screen (default scrollback of 1000 lines, window shown
// offscreen), beside the same program writing to /dev/null in the same run.
//
//   bench_outside_output [lines]      (default 100000 lines of 80 characters)

#include "bench_support.h"
#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const QStringList program = {QStringLiteral("seq"), QStringLiteral("-f"), QStringLiteral("%080g"),
                                 QStringLiteral("1"), QString::number(count)};
    QTemporaryDir work;

    // Reference: the same program through the same shell, into /dev/null.
    QElapsedTimer timer;
    double reference_ms = 1e12;
    for (int run = 0; run < 3; ++run) {
        QProcess process;
        timer.restart();
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), program.join(QLatin1Char(' ')) + QStringLiteral(" > /dev/null")});
        process.waitForFinished(-1);
        reference_ms = std::min(reference_ms, double(timer.nsecsElapsed()) / 1e6);
    }

    const double memory_before = peak_memory_mb();
    TerminalSession session(nullptr, work.path());
    show_as_a_terminal_tab(session);

    timer.restart();
    session.run_system_command(program, WordList::Plain);
    session.flush_output();
    QApplication::processEvents();
    const double screen_ms = double(timer.nsecsElapsed()) / 1e6;
    const double memory_after = peak_memory_mb();
    const QString last = session.output_area->document()->lastBlock().previous().text();
    const bool complete = last.endsWith(QString::number(count));

    std::printf("%d lines of 80 characters from seq\n", count);
    std::printf("streamed to the screen %9.1f ms   into /dev/null %8.1f ms   ratio %.1f   peak memory %.0f MB (%.0f MB "
                "before)   last line seen: %s\n",
                screen_ms, reference_ms, screen_ms / std::max(0.1, reference_ms), memory_after, memory_before,
                complete ? "yes" : "NO");
    return complete ? 0 : 1;
}
