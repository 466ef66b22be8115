#pragma once

#include <memory>
#include <string>

#include "tfmidi/export.hpp"
#include "tfmidi/message.hpp"

namespace tf::midi {

// The owned content of a system exclusive message or a meta event: exactly
// length() bytes, absent when empty. Replaced as a whole, never edited.
//
// Up to inlineCapacity bytes (tempos, signatures, end of track, short names,
// most resets) are kept inside the object, so that such a message is a single
// 48-byte allocation; longer content lives in a new[] buffer. The object is
// four-byte aligned, which lets it follow a byte member of the message without
// padding; the buffer's address is copied in and out of the storage bytes.
class TFMIDI_EXPORT ContentBuffer {
public:
    static constexpr unsigned long inlineCapacity = 12;

    ContentBuffer() noexcept = default;
    ~ContentBuffer() { release(); }
    ContentBuffer(const ContentBuffer&) = delete;
    ContentBuffer& operator=(const ContentBuffer&) = delete;

    void assign(const unsigned char* bytes, const MidiDelay& length);
    // Takes over a buffer of exactly `length` bytes allocated with new[].
    void adopt(std::unique_ptr<unsigned char[]> bytes, const MidiDelay& length) noexcept;
    void assign(const std::string& text);

    const MidiDelay& length() const noexcept { return m_length; }
    // Null when empty.
    const unsigned char* data() const noexcept;
    // A copy in a new[] buffer owned by the caller (none when empty).
    MidiDelay copyOut(unsigned char** bytes) const;
    // The bytes up to the first zero byte.
    std::string text() const;

private:
    bool isInline() const noexcept { return m_length.value() <= inlineCapacity; }
    unsigned char* heapBytes() const noexcept;
    void release() noexcept;

    MidiDelay m_length;
    unsigned char m_storage[inlineCapacity] = {};
};
static_assert(alignof(ContentBuffer) == 4 && sizeof(ContentBuffer) == 16);

// A message of one status byte and no data.
class TFMIDI_EXPORT StatusOnlyMessage : public MidiMessage {
public:
    IO& out(IO& stream) const override;
    IO& in(IO& stream) override;

protected:
    StatusOnlyMessage() = default;
    StatusOnlyMessage(const StatusOnlyMessage&) = default;
    StatusOnlyMessage& operator=(const StatusOnlyMessage&) = default;
};

} // namespace tf::midi

// 0xF0, the manufacturer, the content, 0xF7. Reading takes every byte up to
// the 0xF7 as content, so a MIDI file's length field after 0xF0 becomes the
// manufacturer and is written back unchanged.
class TFMIDI_EXPORT MidiSystemExclusive : public MidiMessage {
public:
    unsigned char status() const override { return 0xF0; }
    [[nodiscard]] MidiMessage* copy() const override;
    IO& out(IO& stream) const override;
    IO& in(IO& stream) override;
    FileIO& fileOut(FileIO& stream) const override;
    FileIO& fileIn(FileIO& stream) override;

    unsigned char manufacturer() const noexcept { return m_manufacturer; }
    void setManufacturer(unsigned char manufacturer) noexcept { m_manufacturer = manufacturer; }
    const MidiDelay& length() const noexcept { return m_content.length(); }

    void setContent(const unsigned char* bytes, const MidiDelay& length);
    // Copies content and length, not the manufacturer or the delay.
    void setContent(const MidiSystemExclusive& other);
    // Stores a new[] copy of the content in *bytes (null when empty); the
    // caller owns it.
    [[nodiscard]] MidiDelay content(unsigned char** bytes) const;
    // The content as text, ending at its first zero byte.
    std::string content() const;
    void setContent(const std::string& text);
    // The content without a copy; valid until it is replaced.
    const unsigned char* contentBytes() const noexcept { return m_content.data(); }

private:
    template <class Stream> void write(Stream& stream) const;
    template <class Stream> void read(Stream& stream);

    unsigned char m_manufacturer = 0;
    tf::midi::ContentBuffer m_content;
};

class TFMIDI_EXPORT MidiTimeCode : public MidiMessage {
public:
    unsigned char status() const override { return 0xF1; }
    [[nodiscard]] MidiMessage* copy() const override;
    IO& out(IO& stream) const override;
    IO& in(IO& stream) override;

    unsigned char timeCode() const noexcept { return m_timeCode; }
    // Throws tf::midi::errTimeCodeRange above 127.
    void setTimeCode(const unsigned char timeCode);

private:
    unsigned char m_timeCode = 0;
};

// A 14-bit position, written low seven bits first.
class TFMIDI_EXPORT MidiSongPositionPointer : public MidiMessage {
public:
    unsigned char status() const override { return 0xF2; }
    [[nodiscard]] MidiMessage* copy() const override;
    IO& out(IO& stream) const override;
    IO& in(IO& stream) override;

    unsigned short position() const noexcept { return m_position; }
    // Throws tf::midi::errPositionRange above 0x3FFF.
    void setPosition(const unsigned short position);

private:
    unsigned short m_position = 0;
};

class TFMIDI_EXPORT MidiSongSelect : public MidiMessage {
public:
    unsigned char status() const override { return 0xF3; }
    [[nodiscard]] MidiMessage* copy() const override;
    IO& out(IO& stream) const override;
    IO& in(IO& stream) override;

    unsigned short select() const noexcept { return m_select; }
    // Throws tf::midi::errSelectRange above 127.
    void setSelect(const unsigned short select);

private:
    unsigned short m_select = 0;
};

class TFMIDI_EXPORT MidiTuneRequest : public tf::midi::StatusOnlyMessage {
public:
    unsigned char status() const override { return 0xF6; }
    [[nodiscard]] MidiMessage* copy() const override;
};

class TFMIDI_EXPORT MidiEndOfExclusive : public tf::midi::StatusOnlyMessage {
public:
    unsigned char status() const override { return 0xF7; }
    [[nodiscard]] MidiMessage* copy() const override;
};

class TFMIDI_EXPORT MidiTimingClock : public tf::midi::StatusOnlyMessage {
public:
    unsigned char status() const override { return 0xF8; }
    [[nodiscard]] MidiMessage* copy() const override;
};

class TFMIDI_EXPORT MidiStart : public tf::midi::StatusOnlyMessage {
public:
    unsigned char status() const override { return 0xFA; }
    [[nodiscard]] MidiMessage* copy() const override;
};

class TFMIDI_EXPORT MidiContinue : public tf::midi::StatusOnlyMessage {
public:
    unsigned char status() const override { return 0xFB; }
    [[nodiscard]] MidiMessage* copy() const override;
};

class TFMIDI_EXPORT MidiStop : public tf::midi::StatusOnlyMessage {
public:
    unsigned char status() const override { return 0xFC; }
    [[nodiscard]] MidiMessage* copy() const override;
};

class TFMIDI_EXPORT MidiActiveSensing : public tf::midi::StatusOnlyMessage {
public:
    unsigned char status() const override { return 0xFE; }
    [[nodiscard]] MidiMessage* copy() const override;
};

// The System Reset exists only on the connection to the hardware; in a MIDI
// file the same status byte starts a meta event.
class TFMIDI_EXPORT MidiSystemReset : public MidiSequencerMessage {
public:
    unsigned char status() const override { return 0xFF; }
    [[nodiscard]] MidiMessage* copy() const override;
    // Writes the single byte 0xFF.
    SequencerIO& sequencerOut(SequencerIO& stream) const override;
    // Reads one byte; throws tf::midi::errNotSystemReset when it is not 0xFF.
    SequencerIO& sequencerIn(SequencerIO& stream) override;
};
