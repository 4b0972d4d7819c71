// Times the text commands on a large text file inside a session, each beside
// the GNU tool doing the same work in the same run, and checks that both
// produce the same content (sed -i rewriting in place, each run, a fresh copy
// of the text);
// grep also on a file of one long line, half and four times the size of the
// text file (10 MB and 80 MB by default), whose only match stands at its very
// end.
//
//   bench_text_commands [--size MB] [--keep DIR] [--only TITLE]
//
// The GNU tools run under LC_ALL=C: plain code-point order and ASCII blanks,
// the same rules the commands follow. Their time is the wall time of
// "sh -c LINE" minus that of "sh -c true", so process start-up does not count.

#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

const char* const WORDS[] = {
    "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet", "kilo", "lima",
    "mike", "november", "oscar", "papa", "quebec", "romeo", "sierra", "tango", "uniform", "victor", "whiskey",
    "xray", "yankee", "banana", "apple", "carrot", "data", "error", "warning", "notice", "value", "table",
    "marmalade", "caf\xc3\xa9", "na\xc3\xafve", "\xc3\xbc" "ber", "stra\xc3\x9f" "e", "zebra",
};

// About `megabytes` of text: lines of a number and words, some lines
// repeated right after themselves (for uniq), a few with a phone-like number.
QByteArray make_text(double megabytes)
{
    QRandomGenerator random(20240611);
    const qsizetype target = qsizetype(megabytes * 1024 * 1024);
    QByteArray text;
    text.reserve(target + 256);
    QByteArray previous;
    const int word_count = int(sizeof(WORDS) / sizeof(WORDS[0]));
    while (text.size() < target) {
        if (!previous.isEmpty() && random.bounded(100) < 25) {
            text += previous;
            continue;
        }
        QByteArray line;
        const int kind = random.bounded(10);
        if (kind == 0)
            line += '-';
        line += QByteArray::number(random.bounded(100000));
        if (kind == 1)
            line += '.' + QByteArray::number(random.bounded(1000));
        const int words = random.bounded(3, 12);
        for (int w = 0; w < words; ++w) {
            line += ' ';
            // zebra is rare: the literal grep selects few lines.
            line += WORDS[random.bounded(word_count - 1) + (random.bounded(200) == 0 ? 1 : 0)];
        }
        if (random.bounded(50) == 0)
            line += ' ' + QByteArray::number(random.bounded(100, 1000)) + '-' + QByteArray::number(random.bounded(1000, 10000));
        line += '\n';
        text += line;
        previous = line;
    }
    return text;
}

double run_shell(const QString& dir, const QString& line)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        qFatal("failed: %s", qPrintable(line));
    return double(timer.nsecsElapsed()) / 1e6;
}

QByteArray read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray strip_colours(QByteArray text)
{
    text.replace("\x1b[1;31m", "");
    text.replace("\x1b[0m", "");
    return text;
}

QList<QByteArray> sorted_lines(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    std::sort(lines.begin(), lines.end());
    return lines;
}

// One line of about `megabytes` of words, the text "END" at its very end.
QByteArray make_long_line(double megabytes)
{
    QByteArray block = make_text(0.25);
    block.replace('\n', ' ');
    const qsizetype target = qsizetype(megabytes * 1024 * 1024);
    QByteArray line;
    line.reserve(target + block.size() + 4);
    while (line.size() < target)
        line += block;
    line += "END\n";
    return line;
}

struct Case {
    const char* title;
    QString line;  // typed into the session, its output redirected
    QString gnu;
    // Before each run, outside the timing: copies of one file to the files
    // the two lines work on ("" when they work on their input as it is).
    QString fresh_from;
    // How the two outputs must agree.
    enum class Check { Same, SameIgnoringColour, SameLineSet, WcCounts } check;
    // The largest ratio to GNU the row should show.
    double goal = 2.5;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double megabytes = 20;
    QString keep;
    QString only;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--size"))
            megabytes = arguments.at(i + 1).toDouble();
        else if (arguments.at(i) == QLatin1String("--keep"))
            keep = arguments.at(i + 1);
        else if (arguments.at(i) == QLatin1String("--only"))
            only = arguments.at(i + 1);
    }
    const int rounds = megabytes >= 5 ? 3 : 1;

    QTemporaryDir temp;
    const QString dir = keep.isEmpty() ? temp.path() : keep;
    // A kept folder that already holds the input is used as it is.
    if (keep.isEmpty() || !QFile::exists(dir + QStringLiteral("/big.txt"))) {
        QFile file(dir + QStringLiteral("/big.txt"));
        if (!file.open(QIODevice::WriteOnly) || file.write(make_text(megabytes)) < 0)
            qFatal("cannot write the input");
    }

    // One line each, half and four times the text's size: a long line must
    // cost time in proportion to its length.
    const double line_sizes[] = {megabytes / 2, megabytes * 4};
    for (int i = 0; i < 2; ++i) {
        QFile file(dir + QStringLiteral("/long%1.txt").arg(i + 1));
        if (!file.exists() && (!file.open(QIODevice::WriteOnly) || file.write(make_long_line(line_sizes[i])) < 0))
            qFatal("cannot write a long line");
    }

    // A real session, no window around it, with the built-in commands.
    TerminalSession session(nullptr, dir);

    double start_up = 1e9;
    for (int i = 0; i < 5; ++i)
        start_up = std::min(start_up, run_shell(dir, QStringLiteral("true")));

    const QList<Case> cases{
        {"wc", "wc big.txt > ours.out", "wc big.txt > gnu.out", {}, Case::Check::WcCounts},
        {"grep literal", "grep zebra big.txt > ours.out", "grep zebra big.txt > gnu.out", {},
         Case::Check::SameIgnoringColour},
        {"grep regex", "grep \\d{3}-\\d{4}$ big.txt > ours.out", "grep -E '[0-9]{3}-[0-9]{4}$' big.txt > gnu.out", {},
         Case::Check::SameIgnoringColour, 3},
        {"sort", "sort big.txt > ours.out", "sort big.txt > gnu.out", {}, Case::Check::Same},
        {"sort -n", "sort -n big.txt > ours.out", "sort -n big.txt > gnu.out", {}, Case::Check::SameLineSet},
        {"uniq -c", "uniq -c big.txt > ours.out", "uniq -c big.txt > gnu.out", {}, Case::Check::Same},
        {"sed s/a/b/g", "sed s/a/b/g big.txt > ours.out", "sed s/a/b/g big.txt > gnu.out", {}, Case::Check::Same},
        // Rewrites in place, each run, a fresh copy of the text: every run
        // has its substitutions to make.
        {"sed -i", "sed -i s/b/B/g ours.out", "sed -i s/b/B/g gnu.out", QStringLiteral("big.txt"), Case::Check::Same},
        {"grep -c line1", "grep -c END long1.txt > ours.out", "grep -c END long1.txt > gnu.out", {},
         Case::Check::Same},
        {"grep -c line2", "grep -c END long2.txt > ours.out", "grep -c END long2.txt > gnu.out", {},
         Case::Check::Same},
    };

    std::printf("%.1f MB of text, best of %d runs; GNU tools under LC_ALL=C, start-up (%.1f ms) subtracted\n",
                double(QFile(dir + QStringLiteral("/big.txt")).size()) / (1024 * 1024), rounds, start_up);
    std::printf("line1, line2: one line of %.1f MB and of %.1f MB that ends in the only match\n", line_sizes[0],
                line_sizes[1]);
    std::printf("%-14s %12s %12s %8s %6s  %s\n", "command", "session ms", "GNU ms", "ratio", "goal", "content");
    bool all_same = true;
    for (const Case& c : cases) {
        if (!only.isEmpty() && only != QLatin1String(c.title))
            continue;
        double ours = 1e12;
        double gnu = 1e12;
        for (int r = 0; r < rounds; ++r) {
            if (!c.fresh_from.isEmpty()) {
                for (const char* copy : {"/ours.out", "/gnu.out"}) {
                    QFile::remove(dir + QLatin1String(copy));
                    if (!QFile::copy(dir + QLatin1Char('/') + c.fresh_from, dir + QLatin1String(copy)))
                        qFatal("cannot copy %s", qPrintable(c.fresh_from));
                }
            }
            QElapsedTimer timer;
            timer.start();
            session.execute_command_line(c.line, false);
            ours = std::min(ours, double(timer.nsecsElapsed()) / 1e6);
            gnu = std::min(gnu, std::max(0.01, run_shell(dir, c.gnu) - start_up));
        }
        const QByteArray mine = read(dir + QStringLiteral("/ours.out"));
        const QByteArray theirs = read(dir + QStringLiteral("/gnu.out"));
        bool same = false;
        switch (c.check) {
        case Case::Check::Same:
            same = mine == theirs;
            break;
        case Case::Check::SameIgnoringColour:
            same = strip_colours(mine) == theirs;
            break;
        case Case::Check::SameLineSet:
            same = sorted_lines(mine) == sorted_lines(theirs);
            break;
        case Case::Check::WcCounts:
            same = mine.simplified() == theirs.simplified();
            break;
        }
        all_same = all_same && same;
        const double ratio = ours / gnu;
        std::printf("%-14s %12.1f %12.1f %8.2f %6.1f  %s%s\n", c.title, ours, gnu, ratio, c.goal,
                    same ? "same" : "DIFFERENT", ratio > c.goal ? "   over the goal" : "");
    }
    return all_same ? 0 : 1;
}
