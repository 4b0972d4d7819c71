#pragma once

// What the benchmarks that time child processes or workers share: their
// medians and best figures, and a child's private environment.

#include <QProcessEnvironment>
#include <QString>

#include <algorithm>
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
