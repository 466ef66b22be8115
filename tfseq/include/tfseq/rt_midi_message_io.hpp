#pragma once

#include <array>
#include <cstdint>

#include "tfcl/io.hpp"
#include "tfmidi/midi_delay.hpp"
#include "tfseq/export.hpp"

// The stream through which a message writes itself into, and reads itself
// from, one 16-byte MIDI subsystem message record: source instance, two
// 32-bit fields, four MIDI bytes.
class TFSEQ_EXPORT RTMidiMessageIO : public SequencerIO {
public:
    using Record = std::array<unsigned char, 16>;

    // For writing: record all zero, nothing to read.
    RTMidiMessageIO() noexcept = default;
    // For reading a received record: its four MIDI bytes can be read.
    explicit RTMidiMessageIO(const Record& received) noexcept;

    // Throws tf::seq::errWritePastRecord at a fifth byte.
    RTMidiMessageIO& put(unsigned char byte) override;
    // Both throw tf::seq::errReadPastRecord past the fourth byte.
    RTMidiMessageIO& get(unsigned char& byte) override;
    unsigned char peek() override;
    virtual RTMidiMessageIO& write(unsigned char byte) { return put(byte); }
    virtual RTMidiMessageIO& read(unsigned char& byte) { return get(byte); }

    const Record& record() const noexcept { return m_record; }
    Record& record() noexcept { return m_record; }
    // Time attached to a received record: milliseconds since the previous one.
    const MidiDelay& delay() const noexcept { return m_delay; }
    void setDelay(const MidiDelay& delay) noexcept { m_delay = delay; }

private:
    enum : std::uint8_t { messageBytes = 12, messageLength = 4 };
    Record m_record{};
    std::uint8_t m_readIndex = messageLength;
    std::uint8_t m_writeIndex = 0;
    MidiDelay m_delay;
};
