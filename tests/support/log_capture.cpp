/*
 * Gathers log records as text lines through a handler shared with the logger, under a mutex so
 * that records may arrive from other threads.
 */
#include "log_capture.h"

#include <QMutex>
#include <QMutexLocker>

class LogCapture::Collector final : public dlog::Handler {
public:
    void emit_record(const dlog::Record& record) override
    {
        QMutexLocker lock(&mutex);
        lines.append(dlog::level_name(record.level) + QStringLiteral(": ") + record.message);
    }

    mutable QMutex mutex;
    QStringList lines;
};

LogCapture::LogCapture()
    : m_collector(std::make_shared<Collector>())
    , m_previous_level(dlog::level())
{
    // The level is lowered only after the initialiser list has saved the old one for the
    // destructor.
    dlog::set_level(dlog::Level::Debug);
    dlog::add_handler(m_collector);
}

LogCapture::~LogCapture()
{
    dlog::remove_handler(m_collector);
    dlog::set_level(m_previous_level);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_collector->mutex);
    return m_collector->lines;
}

bool LogCapture::contains(const QString& fragment) const
{
    return count(fragment) > 0;
}

int LogCapture::count(const QString& fragment) const
{
    int found = 0;
    // Searches a copy, so logging is not blocked meanwhile; a line holding the fragment twice
    // counts once.
    for (const QString& line : lines())
        found += line.contains(fragment) ? 1 : 0;
    return found;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_collector->mutex);
    m_collector->lines.clear();
}
