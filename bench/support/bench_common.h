#pragma once

// What the benchmarks that time child processes or workers share: their
// medians and best figures, a child's private environment, a tool's timed
// run and the listing two trees are compared by.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

// The middle value of a run's figures (the upper middle of an even count).
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The smallest of a run's figures: the one least disturbed by other load
// on the machine.
inline double best(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// This process's environment for a child that draws offscreen and keeps its
// settings and data in `home`, away from the user's own.
inline QProcessEnvironment offscreen_environment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    return env;
}

// The wall time of the program `program` run in `cwd`, its standard output
// written to the file `output` there (thrown away when empty). A failure is
// told on standard error, so a figure of a run that did nothing is not taken
// for a fast one.
inline double run_tool(const QString& cwd, const QString& program, const QStringList& args, const QString& output = {})
{
    QProcess process;
    process.setWorkingDirectory(cwd);
    process.setStandardOutputFile(output.isEmpty() ? QProcess::nullDevice() : cwd + QLatin1Char('/') + output);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    process.waitForFinished(-1);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    return ms;
}

// Every entry below `root` with its size ("dir" for a folder), sorted: what
// two copies of a tree are compared by.
inline QStringList tree_listing(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries.append(it.filePath().mid(root.size()) + QLatin1Char(' ')
                       + (it.fileInfo().isDir() ? QStringLiteral("dir") : QString::number(it.fileInfo().size())));
    }
    entries.sort();
    return entries;
}
