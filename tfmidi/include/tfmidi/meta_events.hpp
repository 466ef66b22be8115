#pragma once

#include <string>

#include "tfmidi/export.hpp"
#include "tfmidi/system_messages.hpp"

// A meta event of a MIDI file: 0xFF, the type, the length as variable-length
// quantity, the content. Never sent to the hardware.
class TFMIDI_EXPORT MidiMetaEvent : public tf::midi::CopiedMessage<MidiMetaEvent, MidiFileMessage> {
public:
    enum : unsigned char {
        typeCopyright = 0x02,
        typeTrackName = 0x03,
        typeEndOfTrack = 0x2F,
        typeSetTempo = 0x51,
    };

    unsigned char status() const override { return 0xFF; }
    // Always throws tf::midi::errMetaEventToSequencer and writes nothing.
    SequencerIO& sequencerOut(SequencerIO& stream) const override;
    FileIO& fileOut(FileIO& stream) const override;
    // Reads the type, the length and the content. A length larger than the
    // bytes the stream still holds is not allocated: the read runs into the
    // stream's end-of-data error.
    FileIO& fileIn(FileIO& stream) override;

    unsigned char type() const noexcept { return m_type; }
    void setType(unsigned char type) noexcept { m_type = type; }
    const MidiDelay& length() const noexcept { return m_content.length(); }

    void setContent(const unsigned char* bytes, const MidiDelay& length);
    // Copies content and length, not the type or the delay.
    void setContent(const MidiMetaEvent& other);
    // Stores a new[] copy of the content in *bytes (null when empty); the
    // caller owns it.
    [[nodiscard]] MidiDelay content(unsigned char** bytes) const;
    // The content as text, ending at its first zero byte.
    std::string content() const;
    void setContent(const std::string& text);
    // The content without a copy; valid until it is replaced.
    const unsigned char* contentBytes() const noexcept { return m_content.data(); }

private:
    unsigned char m_type = 0;
    tf::midi::ContentBuffer m_content;
};

// Set Tempo: microseconds per quarter note in three content bytes, most
// significant first.
class TFMIDI_EXPORT MidiMetaSetTempo
    : public tf::midi::CopiedMessage<MidiMetaSetTempo, MidiMetaEvent> {
public:
    MidiMetaSetTempo();

    // Throws tf::midi::errTempoTooShort when the content holds fewer than three
    // bytes; longer content is read from its first three bytes.
    unsigned long tempo() const;
    // Bits above the 24th are dropped.
    void setTempo(const unsigned long microsecondsPerQuarter);
};

// The meta-event factory, called after a 0xFF status byte in a MIDI file:
// looks at the type byte without consuming it and returns a new, empty
// MidiMetaSetTempo for type 0x51, else a new MidiMetaEvent. The caller owns it
// and reads it with fileIn.
[[nodiscard]] TFMIDI_EXPORT MidiMessage* bestimmeMidiMetaEvent(IO& stream);
