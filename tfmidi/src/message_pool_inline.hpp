#pragma once

// The allocation fast path of the message pool (message_pool.cpp), inline for
// the library's own hot loops: the track reader and the copies of a merge make
// a message per event, and a call into the pool for each cost as much as the
// rest of making it. Code outside the library goes through
// MidiMessage::operator new, which ends here as well.

#include <cstddef>
#include <new>

#include "tfmidi/message_pool.hpp"
#include "tfmidi/owning_list.hpp" // TF_MIDI_ASAN

namespace tf::midi {

inline constexpr std::size_t kSlabBytes = std::size_t{64} * 1024;
inline constexpr std::size_t kGranule = 16;
inline constexpr std::size_t kClasses = largestPooledMessage / kGranule;

// The calling thread's slab of each size class and the free part of it. Plain
// data with a constant initialiser, so that it needs no guard on access; the
// pool hands the slabs back when the thread ends.
struct ThreadSlabs {
    void* slab[kClasses];
    char* next[kClasses];
    char* end[kClasses];
    bool retirerArmed;
    bool ended; // the thread's thread-local objects are being destroyed
};
extern constinit thread_local ThreadSlabs t_slabs __attribute__((tls_model("initial-exec")));

// Takes a fresh slab for the size class and hands out its first slot.
[[gnu::noinline]] void* allocateSlowly(std::size_t sizeClass);

inline void* allocateInClass(const std::size_t sizeClass)
{
    const std::size_t slotSize = (sizeClass + 1) * kGranule;
    char* slot = t_slabs.next[sizeClass];
    if (slot == t_slabs.end[sizeClass]) [[unlikely]]
        return allocateSlowly(sizeClass);
    t_slabs.next[sizeClass] = slot + slotSize;
#if TF_MIDI_ASAN
    ASAN_UNPOISON_MEMORY_REGION(slot, slotSize);
#endif
    return slot;
}

// A new T built from the arguments in a pool slot; deleting it through
// MidiMessage* gives the slot back as for any message. T's constructor must not
// throw (the message classes' constructors do not).
template <class T, class... Args> T* makeMessage(Args&&... args) noexcept
{
    static_assert(sizeof(T) <= largestPooledMessage);
    static_assert(std::is_nothrow_constructible_v<T, Args...>);
    void* slot = allocateInClass((sizeof(T) - 1) / kGranule);
    // Without arguments default-initialised: the members' own initialisers,
    // not a zeroing of the whole slot first.
    if constexpr (sizeof...(Args) == 0)
        return ::new (slot) T;
    else
        return ::new (slot) T(static_cast<Args&&>(args)...);
}

} // namespace tf::midi
