#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

// Runs the event loop until `condition` holds; false when `timeout_ms`
// passes first. For waits whose outcome the test goes on to use.
inline bool wait_until(const std::function<bool()>& condition, int timeout_ms = 10000)
{
    const QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
