#pragma once

#include <unistd.h>

#include <utility>

namespace tf::posix {

// Owns one file descriptor and closes it when it goes. -1 owns nothing.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    ~FileDescriptor() { reset(); }

    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (if any) and takes `fd`. close() releases the
    // descriptor even when it reports an error (EINTR included on Linux), so it
    // is never retried.
    void reset(int fd = -1) noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and returns close()'s result (0, or -1 with errno set), for a
    // writer that must see a failing close (a lost write). Owns nothing after.
    int close() noexcept { return ::close(release()); }

private:
    int m_fd = -1;
};

} // namespace tf::posix
