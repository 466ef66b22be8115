#pragma once

// The allocation fast path of the message pool (message_pool.cpp), inline for
// the library's own hot loops: the track reader and the copies of a merge make
// a message per event, and a call into the pool for each cost as much as the
// rest of making it. Code outside the library goes through
// MidiMessage::operator new, which ends here as well.

#include <cstddef>
#include <new>
#include <type_traits>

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

// The calling thread's free part of one size class held in locals, for a loop
// that makes message after message of that size (the track reader): the
// position stays in a register instead of being loaded from and stored to
// thread-local memory around every message, whose byte members may alias it.
// While a run holds the class nothing else on the thread may allocate in it:
// pause() hands the position back before other code runs, resume() takes it
// again after; the destructor hands it back.
template <std::size_t SizeClass> class SlotRun {
public:
    SlotRun() noexcept { resume(); }
    // Paused, other code may have moved the position on since: it is kept.
    ~SlotRun()
    {
        if (!m_paused)
            pause();
    }
    SlotRun(const SlotRun&) = delete;
    SlotRun& operator=(const SlotRun&) = delete;

    void pause() noexcept
    {
        t_slabs.next[SizeClass] = m_next;
        m_paused = true;
    }
    void resume() noexcept
    {
        m_next = t_slabs.next[SizeClass];
        m_end = t_slabs.end[SizeClass];
        m_paused = false;
    }

    // Whether the next make() takes a fresh slab.
    bool exhausted() const noexcept { return m_next == m_end; }
    // How many messages the run makes before it takes a fresh slab.
    std::size_t room() const noexcept
    {
        return static_cast<std::size_t>(m_end - m_next) / kSlotSize;
    }

    // A new default-initialised T in the run's next slot, as makeMessage
    // makes it.
    template <class T> T* make() noexcept
    {
        if (exhausted()) [[unlikely]] {
            pause();
            void* slot = allocateSlowly(SizeClass);
            resume();
            return construct<T>(slot);
        }
        return take<T>();
    }

    // make() when the run is known not to be exhausted: no check.
    template <class T> T* take() noexcept
    {
        char* slot = m_next;
        m_next = slot + kSlotSize;
        // A song's messages are written to memory no cache holds yet. Asking
        // for the line a few dozen messages ahead lets the processor fetch it
        // while this one is decoded, instead of stalling on the first write
        // to every line.
        __builtin_prefetch(slot + kPrefetchDistance, 1);
#if TF_MIDI_ASAN
        ASAN_UNPOISON_MEMORY_REGION(slot, kSlotSize);
#endif
        return construct<T>(slot);
    }

private:
    template <class T> static T* construct(void* slot) noexcept
    {
        static_assert((sizeof(T) - 1) / kGranule == SizeClass);
        static_assert(std::is_nothrow_default_constructible_v<T>);
        return ::new (slot) T;
    }

    static constexpr std::size_t kSlotSize = (SizeClass + 1) * kGranule;
    // A prefetch never faults: running past the slab's end is harmless.
    static constexpr std::size_t kPrefetchDistance = 1024;
    char* m_next = nullptr;
    char* m_end = nullptr;
    bool m_paused = false;
};

// The size class of a message class.
template <class T> inline constexpr std::size_t sizeClassOf = (sizeof(T) - 1) / kGranule;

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
