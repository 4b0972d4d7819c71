#pragma once

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <unistd.h>

// Ends the test program with a failure when the work in its scope runs
// longer than `limit`, or makes the program's resident memory grow by more
// than `growth` bytes: a regression that would block for ever or read
// without end then fails instead of hanging the suite. Not a speed goal.
class HangGuard {
public:
    explicit HangGuard(const char* what, std::chrono::milliseconds limit = std::chrono::seconds(30),
                       long long growth = 1LL << 30)
        : m_what(what)
        , m_start_memory(resident_bytes())
        , m_watcher([this, limit, growth] { watch(limit, growth); })
    {
    }

    ~HangGuard()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_watcher.join();
    }

    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    static long long resident_bytes()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
    }

    void watch(std::chrono::milliseconds limit, long long growth)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done) {
            if (std::chrono::steady_clock::now() > deadline)
                fail("took longer than its limit");
            if (resident_bytes() - m_start_memory > growth)
                fail("grew its memory beyond its limit");
            m_wake.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

    [[noreturn]] void fail(const char* how) const
    {
        std::fprintf(stderr, "FAIL!  : %s %s\n", m_what, how);
        std::fflush(stderr);
        std::_Exit(1);
    }

    const char* m_what;
    const long long m_start_memory;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_watcher;
};
