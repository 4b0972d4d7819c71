// Writing many lines to a terminal session: through print_output to the
// screen (with the terminal's default scrollback of 1000 lines, the window
// shown offscreen), and through the session's redirection into a file,
// each beside writing the same lines to a file with plain QFile in the same
// run, the best of three runs each. Then the same lines coloured, beside
// them plain, printed one print_line call each (as grep prints), to a screen
// with the default scrollback, to one that keeps 10,000 lines (the most the
// preferences allow) and to one that keeps every line: with the colours grep
// gives its matches (one match a line: "fox"; four: the "o" of "brown fox
// over dog"; sixteen: every fifth character), and pre-coloured as
// `grep --color=always` writes four and sixteen matches (each between ESC
// "[01;31m" ESC "[K" and ESC "[m" ESC "[K"); the best of three runs each.
//
//   bench_session_output [lines]      (default 100000 lines of 80 characters)

#include "bench_support.h"
#include "terminal/command.h"
#include "terminal/command_registry.h"
#include "terminal/command_session.h"
#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>

namespace {

QStringList make_lines(int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString line = QStringLiteral("%1 the quick brown fox jumps over the lazy dog; ").arg(i, 7, 10, QLatin1Char('0'));
        while (line.size() < 80)
            line += QLatin1Char('a' + (line.size() + i) % 26);
        lines.append(line);
    }
    return lines;
}

// Prints the lines it was made with, one print_output call each.
class EmitLines : public Command {
public:
    explicit EmitLines(const QStringList& lines)
        : Command(QStringLiteral("emitlines"))
        , m_lines(lines)
    {
    }
    void execute(CommandSession& session, const QStringList&) override
    {
        for (const QString& line : m_lines)
            session.print_output(line);
    }

private:
    const QStringList& m_lines;
};

// `line` with the first `count` times `word` stands in it wrapped in
// `before` and `after`.
QString coloured(const QString& line, const QString& word, int count, const QString& before, const QString& after)
{
    QString out;
    qsizetype start = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype found = line.indexOf(word, start);
        if (found < 0)
            break;
        out += line.mid(start, found - start) + before + word + after;
        start = found + word.size();
    }
    return out + line.mid(start);
}

// `line` with every `step`th character, `count` of them, wrapped in
// `before` and `after`.
QString coloured_every(const QString& line, qsizetype step, int count, const QString& before, const QString& after)
{
    QString out;
    qsizetype start = 0;
    for (int i = 0; i < count && i * step < line.size(); ++i) {
        const qsizetype at = i * step;
        out += line.mid(start, at - start) + before + line.at(at) + after;
        start = at + 1;
    }
    return out + line.mid(start);
}

struct ScreenRun {
    double ms = 0;
    QString text;
};

// Prints `lines` to a new tab whose screen keeps `kept` lines (its default
// scrollback when 0), until the window has drawn them; and what the screen
// then shows.
ScreenRun print_to_screen(const QString& folder, const QStringList& lines, int kept)
{
    TerminalSession session(nullptr, folder);
    show_as_a_terminal_tab(session);
    if (kept > 0)
        session.output_area->document()->setMaximumBlockCount(kept);
    session.clear_output();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    for (const QString& line : lines)
        session.print_line(line);
    session.flush_output();
    QApplication::processEvents();
    return {double(timer.nsecsElapsed()) / 1e6, session.screen_text()};
}

double plain_write_ms(const QString& path, const QStringList& lines)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    for (const QString& line : lines)
        file.write((line + QLatin1Char('\n')).toUtf8());
    file.close();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const QStringList lines = make_lines(count);
    QTemporaryDir work;

    const double memory_before = peak_memory_mb();
    TerminalSession session(nullptr, work.path());
    show_as_a_terminal_tab(session);
    session.registry().register_command(std::make_shared<EmitLines>(lines));

    // Screen: one print_output call per line, then until the window has
    // drawn what is left.
    QElapsedTimer timer;
    timer.start();
    for (const QString& line : lines)
        session.print_output(QLatin1Char('\n') + line);
    session.flush_output();
    QApplication::processEvents();
    const double screen_ms = double(timer.nsecsElapsed()) / 1e6;
    const double memory_screen = peak_memory_mb();
    const int blocks = session.output_area->document()->blockCount();

    // Redirection: the session's own path for "emitlines > file", taking
    // turns with the plain write.
    const QString target = work.path() + QStringLiteral("/redirected.txt");
    const QString reference = work.path() + QStringLiteral("/plain.txt");
    double plain_ms = 0;
    double redirect_ms = 0;
    for (int round = 0; round < 3; ++round) {
        const double plain = plain_write_ms(reference, lines);
        timer.restart();
        session.execute_command_line(QStringLiteral("emitlines > redirected.txt"), false);
        const double redirect = double(timer.nsecsElapsed()) / 1e6;
        plain_ms = round == 0 ? plain : std::min(plain_ms, plain);
        redirect_ms = round == 0 ? redirect : std::min(redirect_ms, redirect);
    }

    QFile a(target), b(reference);
    const bool same = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();

    // Colour: each way of printing the lines, best of three runs, the runs
    // taking turns so that a noisy moment does not fall on one of them.
    const QString esc(QChar(0x1b));
    const QString grep_match = esc + "[1;31m";
    const QString grep_end = esc + "[0m";
    struct Colouring {
        const char* name;
        QStringList lines;
        double best_ms[3] = {0, 0, 0};
        bool same_text = true;
    };
    const QString always_match = esc + "[01;31m" + esc + "[K";
    const QString always_end = esc + "[m" + esc + "[K";
    QList<Colouring> colourings = {{"plain", lines},
                                   {"grep, one match a line", {}},
                                   {"grep, four matches a line", {}},
                                   {"grep, 16 matches a line", {}},
                                   {"pre-coloured, four matches", {}},
                                   {"pre-coloured, 16 matches", {}}};
    // Each colouring's lines made one after another, as a command makes
    // them and as the plain lines were: made in turns, each colouring's
    // lines would lie scattered among the others' in memory.
    const std::function<QString(const QString&)> colour[] = {
        [&](const QString& line) { return coloured(line, "fox", 1, grep_match, grep_end); },
        [&](const QString& line) { return coloured(line, "o", 4, grep_match, grep_end); },
        [&](const QString& line) { return coloured_every(line, 5, 16, grep_match, grep_end); },
        [&](const QString& line) { return coloured(line, "o", 4, always_match, always_end); },
        [&](const QString& line) { return coloured_every(line, 5, 16, always_match, always_end); }};
    for (std::size_t k = 0; k < std::size(colour); ++k) {
        for (const QString& line : lines)
            colourings[k + 1].lines.append(colour[k](line));
    }
    // The lines each screen keeps: its default scrollback, the most the
    // preferences allow, and every line.
    const int screens_kept[3] = {0, 10000, count + 1};
    // Each screen's plain run shows what the coloured runs must show.
    QString shown[3];
    for (int round = 0; round < 3; ++round) {
        for (int screen = 0; screen < 3; ++screen) {
            for (Colouring& colouring : colourings) {
                const ScreenRun run = print_to_screen(work.path(), colouring.lines, screens_kept[screen]);
                double& best = colouring.best_ms[screen];
                best = round == 0 ? run.ms : std::min(best, run.ms);
                if (shown[screen].isNull())
                    shown[screen] = run.text;
                colouring.same_text = colouring.same_text && run.text == shown[screen];
            }
        }
    }
    const bool keeps_every_line = shown[2] == lines.join(QLatin1Char('\n'));
    bool colours_keep_text = keeps_every_line;
    for (const Colouring& colouring : colourings)
        colours_keep_text = colours_keep_text && colouring.same_text;

    std::printf("%d lines of 80 characters\n", count);
    std::printf("screen      %9.1f ms   (goal < 2000 ms; %d lines kept)   peak memory %.0f MB (%.0f MB before; goal < 250 MB)\n",
                screen_ms, blocks, memory_screen, memory_before);
    std::printf("redirected  %9.1f ms   plain QFile %8.1f ms   ratio %.2f (goal <= 3; best of 3)   same bytes: %s\n",
                redirect_ms,
                plain_ms, redirect_ms / std::max(0.1, plain_ms), same ? "yes" : "NO");
    const char* screens[3] = {"colour, on a screen with the default scrollback (best of 3):",
                              "colour, on a screen that keeps 10,000 lines (best of 3):",
                              "colour, on a screen that keeps every line (best of 3):"};
    for (int screen = 0; screen < 3; ++screen) {
        std::printf("%s\n", screens[screen]);
        const double plain_screen_ms = std::max(0.1, colourings.first().best_ms[screen]);
        for (const Colouring& colouring : colourings) {
            const double ms = colouring.best_ms[screen];
            std::printf("  %-28s %9.1f ms   ratio %.2f (goal <= 2)   same text: %s\n", colouring.name, ms,
                        ms / plain_screen_ms, colouring.same_text ? "yes" : "NO");
        }
    }
    return same && colours_keep_text ? 0 : 1;
}
