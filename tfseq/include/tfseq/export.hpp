#pragma once

// What libtfseq.so offers its users. The library is built with hidden visibility:
// only what is marked with TFSEQ_EXPORT is exported.
#define TFSEQ_EXPORT __attribute__((visibility("default")))
