#pragma once

#include <QByteArray>
#include <QList>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

// While it lives, this test process is in the state a launcher may leave a
// program in: `ignored` signals ignored (a script's "&" ignores SIGINT and
// SIGQUIT, nohup SIGHUP) and `descriptors` more descriptors open for
// writing on `file`, inherited by every program started (not
// close-on-exec). They are numbered from 100 up, clear of the ones the test
// process uses. Everything is put back afterwards.
class InheritedState {
public:
    InheritedState(const QList<int>& ignored, int descriptors, const QByteArray& file)
    {
        for (const int signal : ignored)
            m_signals.append({signal, std::signal(signal, SIG_IGN)});
        for (int i = 0; i < descriptors; ++i) {
            const int opened = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (opened < 0)
                continue;
            const int inherited = ::fcntl(opened, F_DUPFD, 100);
            if (inherited >= 0)
                m_descriptors.append(inherited);
            ::close(opened);
        }
    }
    ~InheritedState()
    {
        for (const int fd : std::as_const(m_descriptors))
            ::close(fd);
        for (const auto& [signal, handler] : std::as_const(m_signals))
            std::signal(signal, handler);
    }

    InheritedState(const InheritedState&) = delete;
    InheritedState& operator=(const InheritedState&) = delete;

    // The descriptors it holds open, so a test can see that it took them.
    const QList<int>& descriptors() const { return m_descriptors; }

private:
    QList<std::pair<int, void (*)(int)>> m_signals;
    QList<int> m_descriptors;
};
