#pragma once

#include "tfplatform/os/clock.hpp"
#include "tfplatform/os/export.hpp"

namespace tf::os {

// A short signal to the user: rings the terminal bell (when the process has a
// controlling terminal) and lasts `milliseconds` on `clock`, as a tone of
// that length would. The frequency is kept for callers that tell tones apart;
// the bell has one pitch.
TF_OS_EXPORT void beep(unsigned frequencyHz, unsigned milliseconds, Clock& clock);

} // namespace tf::os
