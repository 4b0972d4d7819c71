#pragma once

#include "common/log.h"

#include <QStringList>

// Collects the logger's records while it lives, at every level, and puts
// the previous level back afterwards.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    // Records as "LEVEL: message".
    QStringList lines() const;
    bool contains(const QString& fragment) const;
    int count(const QString& fragment) const;
    void clear();

private:
    class Collector;
    std::shared_ptr<Collector> m_collector;
    dlog::Level m_previous_level;
};
