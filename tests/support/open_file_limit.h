#pragma once

#include <sys/resource.h>

// Holds the number of files the process may have open while it lives:
// opening one more fails with "Too many open files" even for root.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t count)
    {
        getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = count;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &m_old); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

private:
    rlimit m_old {};
};
