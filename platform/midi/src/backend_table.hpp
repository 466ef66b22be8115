#pragma once

#include "tfplatform/midi/backend.hpp"

namespace tf::platform::midi {

struct BackendTableEntry {
    const char* name;
    BackendFactory make;
};

// The optional backends, in the order their endpoints are listed. The
// synthesizer comes last: the last hardware instance is the default device,
// and the built-in synthesizer is the default a fresh installation plays on.
inline constexpr BackendTableEntry optionalBackends[] = {
#if TF_HAVE_ALSA
    {"alsa", &makeAlsaBackend},
#endif
#if TF_HAVE_JACK
    {"jack", &makeJackBackend},
#endif
#if TF_HAVE_SYNTH
    {"synth", &makeSynthBackend},
#endif
    {nullptr, nullptr}, // keeps the table non-empty when none is compiled in
};

} // namespace tf::platform::midi
