#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "tfplatform/os/beep.hpp"
#include "tfplatform/posix/file_descriptor.hpp"

namespace tf::os {

void beep(unsigned /*frequencyHz*/, unsigned milliseconds, Clock& clock)
{
    // The controlling terminal, not standard error: the libraries never print.
    if (const posix::FileDescriptor tty(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)); tty) {
        const char bell = '\a';
        [[maybe_unused]] const auto written = ::write(tty.get(), &bell, 1);
    }
    clock.sleepFor(std::chrono::milliseconds(milliseconds));
}

} // namespace tf::os
