#pragma once

#include "tfmidi/export.hpp"

#include <cstddef>

namespace tf::midi {

// The memory behind `new` of the message classes (see MidiMessage). Messages
// of up to largestPooledMessage bytes are carved from 64 KiB slabs; larger ones
// come from the global operator new.
//
// A thread allocates from slabs of its own without locking, one per size class,
// by moving a pointer. Slots are not reused one by one: a slab counts the
// slots it still has out, and the delete (on whatever thread) that brings the
// count to zero after its thread has moved on to another slab returns the slab
// to the heap (the pool keeps up to 16 such slabs, 1 MiB, for reuse). The
// messages of a song are allocated together while it is read or built, so
// deleting the song gives its slabs back; a slab stays only as long as its
// longest-lived message.
//
// Under AddressSanitizer unused and freed slots are poisoned, so using a
// deleted message and deleting one twice are reported; a leaked message keeps
// its slab, which is reported as leaked once nothing else in it lives.
inline constexpr std::size_t largestPooledMessage = 64;

TFMIDI_EXPORT void* allocateMessage(std::size_t size);
TFMIDI_EXPORT void freeMessage(void* message, std::size_t size) noexcept;

// Slabs taken from the heap and not yet returned, over all threads; for tests
// and diagnostics.
TFMIDI_EXPORT std::size_t messageSlabsInUse() noexcept;

} // namespace tf::midi
