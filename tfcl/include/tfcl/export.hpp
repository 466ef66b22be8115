#pragma once

// What libtfcl.so offers its users. The library is built with hidden visibility:
// only what is marked with TFCL_EXPORT is exported.
#define TFCL_EXPORT __attribute__((visibility("default")))
