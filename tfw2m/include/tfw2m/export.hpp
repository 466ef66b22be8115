#pragma once

// What libtfw2m.so offers its users. The library is built with hidden visibility:
// only what is marked with TFW2M_EXPORT is exported.
#define TFW2M_EXPORT __attribute__((visibility("default")))
