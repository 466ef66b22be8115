#include "tfmidi/message_pool.hpp"

#include "message_pool_inline.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "tfmidi/message.hpp"
#include "tfmidi/owning_list.hpp" // TF_MIDI_ASAN

// Why a pool and why this one: a track holds one object per message, created
// with new and deleted through MidiMessage*, often on another thread and from
// another library than the one that made it. Reading a song is mostly making
// those objects, and a general-purpose allocation (48 bytes of heap for a
// 32-byte message, two calls through the allocator's slow parts when a song is
// freed on another thread) cost more than decoding the message. Class-level
// operators keep every `new` and `delete` of the contract as they are while the
// memory comes from here.
//
// Allocation touches only the calling thread's own state; a delete is one
// atomic subtraction on the slab's count. The count of a slab starts at its
// number of slots plus one for the thread carving it, so handing out a slot
// needs no atomic operation at all:
//
//   event                          count change
//   slab taken by a thread         = slots + 1
//   slot handed out                none (it was counted in advance)
//   message deleted                - 1
//   thread moves on or ends        - (slots never handed out + 1)
//
// Whoever brings the count to zero returns the slab to the heap.

namespace tf::midi {

constinit thread_local ThreadSlabs t_slabs __attribute__((tls_model("initial-exec"))) = {};

namespace {

struct Slab {
    std::atomic<std::uint32_t> outstanding;
};
// Slots start one cache line in, so that deletes counting down do not share a
// line with the first messages.
constexpr std::size_t kFirstSlot = 64;
static_assert(sizeof(Slab) <= kFirstSlot);

std::atomic<std::size_t> g_slabsInUse{0};

// Slabs whose messages are all gone wait here, a few at most, for the next
// slab a thread takes. A 64 KiB block aligned to 64 KiB makes the C library
// ask for about twice that, which it maps on its own (above its mapping
// threshold) and unmaps when the block is freed; freeing such a block does not
// raise the threshold as freeing other mapped blocks does. Reading a small song
// and deleting it, again and again, then paid a mapping, a fault for every page
// and an unmapping for each of its slabs. The few kept here are reused instead,
// and a deleted large song still gives nearly all its memory back.
constexpr std::size_t kCachedSlabs = 16;
constinit std::mutex g_cacheMutex;
constinit void* g_cache[kCachedSlabs] = {};
constinit std::size_t g_cached = 0;

bool cacheSlab(void* slab) noexcept
{
    const std::lock_guard lock(g_cacheMutex);
    if (g_cached == kCachedSlabs)
        return false;
    g_cache[g_cached++] = slab;
    return true;
}

void* cachedSlab() noexcept
{
    const std::lock_guard lock(g_cacheMutex);
    return g_cached == 0 ? nullptr : g_cache[--g_cached];
}

void poison([[maybe_unused]] void* begin, [[maybe_unused]] std::size_t size) noexcept
{
#if TF_MIDI_ASAN
    ASAN_POISON_MEMORY_REGION(begin, size);
#endif
}

void unpoison([[maybe_unused]] void* begin, [[maybe_unused]] std::size_t size) noexcept
{
#if TF_MIDI_ASAN
    ASAN_UNPOISON_MEMORY_REGION(begin, size);
#endif
}

Slab* slabOf(void* slot) noexcept
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a slot's slab is found by masking its address
    return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(slot) & ~(kSlabBytes - 1));
}

void release(Slab* slab, std::uint32_t count) noexcept
{
    if (slab->outstanding.fetch_sub(count, std::memory_order_acq_rel) != count)
        return;
    slab->~Slab();
    g_slabsInUse.fetch_sub(1, std::memory_order_relaxed);
    // Cached, its slots stay poisoned: nothing may use them until a thread
    // takes the slab again.
    if (cacheSlab(slab))
        return;
    unpoison(slab, kSlabBytes);
    ::operator delete (static_cast<void*>(slab), std::align_val_t{kSlabBytes});
}

// Gives up the thread's slab of a size class: its unused slots and the thread's
// own count.
void retire(std::size_t sizeClass) noexcept
{
    auto* slab = static_cast<Slab*>(t_slabs.slab[sizeClass]);
    if (slab == nullptr)
        return;
    const std::size_t slotSize = (sizeClass + 1) * kGranule;
    const auto unused = static_cast<std::uint32_t>(
        static_cast<std::size_t>(t_slabs.end[sizeClass] - t_slabs.next[sizeClass]) / slotSize);
    t_slabs.slab[sizeClass] = nullptr;
    t_slabs.next[sizeClass] = t_slabs.end[sizeClass] = nullptr;
    release(slab, unused + 1);
}

struct SlabRetirer {
    SlabRetirer() noexcept { t_slabs.retirerArmed = true; }
    ~SlabRetirer()
    {
        t_slabs.ended = true;
        for (std::size_t c = 0; c < kClasses; ++c)
            retire(c);
    }
    SlabRetirer(const SlabRetirer&) = delete;
    SlabRetirer& operator=(const SlabRetirer&) = delete;
};

void armRetirer()
{
    // Constructing it registers its destructor for the thread's end.
    thread_local SlabRetirer retirer;
    (void)retirer;
}

void takeSlab(std::size_t sizeClass)
{
    const std::size_t slotSize = (sizeClass + 1) * kGranule;
    void* memory = cachedSlab();
    if (memory == nullptr)
        memory = ::operator new (kSlabBytes, std::align_val_t{kSlabBytes});
    const std::size_t slots = (kSlabBytes - kFirstSlot) / slotSize;
    auto* slab = new (memory) Slab{};
    slab->outstanding.store(static_cast<std::uint32_t>(slots + 1), std::memory_order_relaxed);
    g_slabsInUse.fetch_add(1, std::memory_order_relaxed);
    char* first = static_cast<char*>(memory) + kFirstSlot;
    poison(first, kSlabBytes - kFirstSlot);
    t_slabs.slab[sizeClass] = slab;
    t_slabs.next[sizeClass] = first;
    t_slabs.end[sizeClass] = first + slots * slotSize;
}

} // namespace

void* allocateSlowly(std::size_t sizeClass)
{
    if (!t_slabs.retirerArmed && !t_slabs.ended)
        armRetirer();
    retire(sizeClass);
    takeSlab(sizeClass);
    const std::size_t slotSize = (sizeClass + 1) * kGranule;
    char* slot = t_slabs.next[sizeClass];
    t_slabs.next[sizeClass] = slot + slotSize;
    unpoison(slot, slotSize);
    // A thread whose thread-local objects are already gone cannot hand its
    // slab back at its end: it keeps none.
    if (t_slabs.ended)
        retire(sizeClass);
    // The slot handed out still counts, so retire() kept the slab.
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete)
    return slot;
}

void* allocateMessage(std::size_t size)
{
    if (size > largestPooledMessage)
        return ::operator new(size);
    return allocateInClass((size - 1) / kGranule);
}

void freeMessage(void* message, std::size_t size) noexcept
{
    if (message == nullptr)
        return;
    if (size > largestPooledMessage) {
        ::operator delete(message);
        return;
    }
#if TF_MIDI_ASAN
    // A slot deleted twice is poisoned already: reading it makes the sanitizer
    // report the second delete with its stack.
    if (__asan_address_is_poisoned(message))
        (void)*static_cast<volatile const char*>(message);
#endif
    const std::size_t slotSize = ((size - 1) / kGranule + 1) * kGranule;
    // Poisoned before the count goes down: after that another thread may
    // return the slab.
    poison(message, slotSize);
    release(slabOf(message), 1);
}

std::size_t messageSlabsInUse() noexcept
{
    return g_slabsInUse.load(std::memory_order_relaxed);
}

} // namespace tf::midi

void* MidiMessage::operator new(std::size_t size)
{
    return tf::midi::allocateMessage(size);
}

void MidiMessage::operator delete(void* message, std::size_t size) noexcept
{
    tf::midi::freeMessage(message, size);
}
