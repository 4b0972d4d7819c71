#pragma once

#include <cerrno>
#include <cstddef>
#include <utility>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

// An open file descriptor, closed with its owner. The closing leaves errno
// as it was, so a failure met before can still be reported.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            discard();
            m_fd = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { discard(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hands the descriptor over; the caller closes it.
    int release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor now. False, with errno saying why, when the
    // system reports a failure: for a file just written, data may be lost.
    bool close() { return ::close(release()) == 0; }

private:
    void discard() noexcept
    {
        if (m_fd < 0)
            return;
        const int kept = errno;
        ::close(release());
        errno = kept;
    }

    int m_fd = -1;
};

namespace file_descriptor_detail {

// Calls `put(bytes, count, done)`, which writes up to `count` bytes at
// `bytes` (the `done` bytes before them being written), until all of `data`
// is written.
template <class Put>
bool put_all(const void* data, std::size_t size, Put put)
{
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = put(bytes + done, size - done, done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // Nothing taken and no reason given: the device gives up.
            if (written == 0)
                errno = EIO;
            return false;
        }
        done += std::size_t(written);
    }
    return true;
}

} // namespace file_descriptor_detail

// Writes all `size` bytes at `data` to `fd`, going on where a signal or the
// device cut a write short. False when a write fails, errno saying why (EIO
// for a write that takes nothing).
inline bool write_all(int fd, const void* data, std::size_t size)
{
    return file_descriptor_detail::put_all(data, size, [fd](const char* bytes, std::size_t count, std::size_t) {
        return ::write(fd, bytes, count);
    });
}

// write_all at `offset` of `fd`, leaving its file position as it was.
inline bool write_all_at(int fd, const void* data, std::size_t size, off_t offset)
{
    return file_descriptor_detail::put_all(data, size,
                                           [fd, offset](const char* bytes, std::size_t count, std::size_t done) {
                                               return ::pwrite(fd, bytes, count, offset + off_t(done));
                                           });
}

// Asks the system to start putting the `length` bytes of `fd` from `offset`
// on disk without waiting for them, so that a sync later has less left to
// wait for. Only a hint: where the system offers no such call it does
// nothing, and a failure changes nothing either.
inline void start_writeback(int fd, off_t offset, off_t length)
{
#if defined(__linux__)
    ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)length;
#endif
}

} // namespace platform
