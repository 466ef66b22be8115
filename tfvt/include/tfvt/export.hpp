#pragma once

// What libtfvt.so offers its users. The library is built with hidden visibility:
// only what is marked with TFVT_EXPORT is exported.
#define TFVT_EXPORT __attribute__((visibility("default")))
