#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "tfplatform/os/beep.hpp"

namespace tf::os {

void beep(unsigned /*frequencyHz*/, unsigned milliseconds, Clock& clock)
{
    // The controlling terminal, not standard error: the libraries never print.
    const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        const char bell = '\a';
        [[maybe_unused]] const auto written = ::write(tty, &bell, 1);
        ::close(tty);
    }
    clock.sleepFor(std::chrono::milliseconds(milliseconds));
}

} // namespace tf::os
