#pragma once

#include <alsa/asoundlib.h>

#include <optional>

#include "tfplatform/midi/midi_bytes.hpp"

namespace tf::platform::midi::alsa {

// Fills the type and data of `event` for one MIDI message (status byte first). Addresses,
// queue and flags are left to the caller. False for messages the sequencer cannot carry as
// one event: system exclusive, undefined system statuses and data bytes without status.
bool toAlsaEvent(const MidiBytes& message, snd_seq_event_t& event) noexcept;

// The MIDI message an ALSA event stands for; empty for events that are no single short MIDI
// message (system exclusive, port announcements, 14-bit controller pairs, ...).
std::optional<MidiBytes> fromAlsaEvent(const snd_seq_event_t& event) noexcept;

} // namespace tf::platform::midi::alsa
