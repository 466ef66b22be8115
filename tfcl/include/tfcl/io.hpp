#pragma once

#include "tfcl/export.hpp"

// An abstract byte stream. Reading past the end throws; it never delivers
// bytes forever, since the MIDI readers loop until a terminating byte.
class TFCL_EXPORT IO {
public:
    virtual ~IO() = default;

    virtual IO& put(unsigned char byte) = 0;
    virtual IO& get(unsigned char& byte) = 0;
    // The next byte, not consumed.
    virtual unsigned char peek() = 0;

protected:
    IO() = default;
    IO(const IO&) = default;
    IO& operator=(const IO&) = default;
};

// One message on its way to or from the sequencer hardware.
class TFCL_EXPORT SequencerIO : public IO {};
