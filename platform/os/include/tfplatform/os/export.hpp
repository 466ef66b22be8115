#pragma once

// What libtf_os.so offers its users. The library is built with hidden visibility:
// only what is marked with TF_OS_EXPORT is exported.
#define TF_OS_EXPORT __attribute__((visibility("default")))
