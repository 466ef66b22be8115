#pragma once

// What libtfmidi.so offers its users. The library is built with hidden visibility:
// only what is marked with TFMIDI_EXPORT is exported.
#define TFMIDI_EXPORT __attribute__((visibility("default")))
