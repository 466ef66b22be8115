#pragma once

#include <memory>

namespace tf::posix {

// Calls a C library's release function (`snd_seq_close`, `jack_client_close`,
// `delete_fluid_synth`, ...) on a handle when it goes; its result is of no use then.
template <auto release> struct ReleaseWith {
    template <typename Handle> void operator()(Handle* handle) const noexcept { release(handle); }
};

// Sole ownership of a handle of a C library, released with `release`.
template <typename Handle, auto release>
using CHandle = std::unique_ptr<Handle, ReleaseWith<release>>;

} // namespace tf::posix
