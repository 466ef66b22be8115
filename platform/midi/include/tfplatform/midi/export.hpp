#pragma once

// What libtf_midi_subsystem.so offers its users. The library is built with hidden visibility:
// only what is marked with TF_MIDI_SUBSYSTEM_EXPORT is exported.
#define TF_MIDI_SUBSYSTEM_EXPORT __attribute__((visibility("default")))
