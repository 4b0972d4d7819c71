#include "platform/file_descriptor.h"

#include "file_size_limit.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QApplication>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using platform::UniqueFd;

namespace {

std::atomic<int> g_signals_taken{0};

void take_signal(int)
{
    g_signals_taken.fetch_add(1, std::memory_order_relaxed);
}

// While it lives SIGUSR1 interrupts the call it reaches instead of being
// restarted, and is counted.
class InterruptingSignal {
public:
    InterruptingSignal()
    {
        struct sigaction action {};
        action.sa_handler = take_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &m_old);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &m_old, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

private:
    struct sigaction m_old {};
};

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

Pipe make_pipe()
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        qFatal("cannot make a pipe");
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Whether the write end of the pipe read at `read_end` has been closed.
bool writer_gone(int read_end)
{
    char byte = 0;
    return ::read(read_end, &byte, 1) == 0;
}

} // namespace

class TestFileDescriptor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A reader that takes a pipe's bytes a little at a time and signals the
    // writer twice before each piece, so the writer's calls return early:
    // with part of the bytes, then, the pipe still full, with none.
    void write_all_goes_on_after_interrupted_writes()
    {
        QByteArray bytes(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 % 251);
        const InterruptingSignal interrupting;
        g_signals_taken = 0;
        Pipe pipe = make_pipe();
        const pthread_t writer = ::pthread_self();
        QByteArray received;
        std::thread reader([&] {
            char piece[4096];
            for (;;) {
                ::pthread_kill(writer, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                ::pthread_kill(writer, SIGUSR1);
                const ssize_t got = ::read(pipe.read_end.get(), piece, sizeof piece);
                if (got <= 0)
                    return;
                received.append(piece, got);
            }
        });
        const bool written = platform::write_all(pipe.write_end.get(), bytes.constData(), size_t(bytes.size()));
        QVERIFY(pipe.write_end.close());
        reader.join();
        QVERIFY(written);
        QVERIFY(g_signals_taken > 0);
        QCOMPARE(received.size(), bytes.size());
        QVERIFY(received == bytes);
    }

    // A write stopped at the file-size limit after part of the bytes: the
    // part lands where it belongs and the reason stays in errno.
    void failed_write_keeps_its_reason_data()
    {
        QTest::addColumn<qint64>("offset"); // -1: at the file position
        QTest::addColumn<QByteArray>("file_after");
        const QByteArray bytes = QByteArray("0123456789").repeated(40);
        QTest::newRow("write_all") << qint64(-1) << bytes.left(300);
        QTest::newRow("write_all_at") << qint64(100) << QByteArray(100, '\0') + bytes.left(200);
    }
    void failed_write_keeps_its_reason()
    {
        QFETCH(qint64, offset);
        QFETCH(QByteArray, file_after);
        const QByteArray bytes = QByteArray("0123456789").repeated(40);
        TempTree tree;
        UniqueFd file(::open(QFile::encodeName(tree.path("f")).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        QVERIFY(file.valid());
        bool written = true;
        int reason = 0;
        {
            const FileSizeLimit limit(300);
            written = offset < 0 ? platform::write_all(file.get(), bytes.constData(), size_t(bytes.size()))
                                 : platform::write_all_at(file.get(), bytes.constData(), size_t(bytes.size()),
                                                          off_t(offset));
            reason = errno;
        }
        QVERIFY(!written);
        QCOMPARE(reason, EFBIG);
        QCOMPARE(tree.read_file("f"), file_after);
    }

    void unique_fd_closes_its_descriptor_once()
    {
        Pipe kept = make_pipe();
        Pipe replaced = make_pipe();
        {
            UniqueFd moved(std::move(kept.write_end));
            QVERIFY(!kept.write_end.valid());
            UniqueFd assigned(std::move(replaced.write_end));
            assigned = std::move(moved);
            QVERIFY(writer_gone(replaced.read_end.get()));
        }
        QVERIFY(writer_gone(kept.read_end.get()));

        Pipe handed = make_pipe();
        const int released = handed.write_end.release();
        QVERIFY(!handed.write_end.valid());
        QCOMPARE(::write(released, "x", 1), ssize_t(1));
        QCOMPARE(::close(released), 0);

        UniqueFd empty;
        QVERIFY(!empty.close());
        QCOMPARE(errno, EBADF);
    }
};

DIRSCOPE_TEST_MAIN(TestFileDescriptor)
#include "tst_file_descriptor.moc"
