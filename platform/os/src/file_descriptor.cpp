#include "tfplatform/os/file_descriptor.hpp"

#include <unistd.h>

namespace tf::os {

void FileDescriptor::reset(int fd) noexcept
{
    // close() releases the descriptor even when it reports an error (EINTR
    // included on Linux), so it is never retried.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

} // namespace tf::os
