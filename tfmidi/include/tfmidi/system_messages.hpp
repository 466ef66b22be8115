#pragma once

#include <memory>
#include <string>

#include "tfmidi/export.hpp"
#include "tfmidi/message.hpp"
#include "tfmidi/message_mixins.hpp"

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
    // A copy of the other's bytes (the copy of a message).
    ContentBuffer(const ContentBuffer& other) { assign(other.data(), other.length()); }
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
class TFMIDI_EXPORT MidiSystemExclusive
    : public tf::midi::StreamedCopiedMessage<MidiSystemExclusive, MidiMessage> {
public:
    unsigned char status() const override { return 0xF0; }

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
    friend tf::midi::StreamedMessage<MidiSystemExclusive, MidiMessage>;
    // Instantiated for IO and FileIO in the library.
    template <class Stream> void write(Stream& stream) const;
    template <class Stream> void read(Stream& stream);

    unsigned char m_manufacturer = 0;
    tf::midi::ContentBuffer m_content;
};

class TFMIDI_EXPORT MidiTimeCode
    : public tf::midi::StreamedCopiedMessage<MidiTimeCode, MidiMessage> {
public:
    unsigned char status() const override { return 0xF1; }

    unsigned char timeCode() const noexcept { return m_timeCode; }
    // Throws tf::midi::errTimeCodeRange above 127.
    void setTimeCode(const unsigned char timeCode);

private:
    friend tf::midi::StreamedMessage<MidiTimeCode, MidiMessage>;
    template <class Stream> void write(Stream& stream) const { stream.put(0xF1).put(m_timeCode); }
    template <class Stream> void read(Stream& stream) { setTimeCode(tf::midi::readByte(stream)); }

    unsigned char m_timeCode = 0;
};

// A 14-bit position, written low seven bits first.
class TFMIDI_EXPORT MidiSongPositionPointer
    : public tf::midi::StreamedCopiedMessage<MidiSongPositionPointer, MidiMessage> {
public:
    unsigned char status() const override { return 0xF2; }

    unsigned short position() const noexcept { return m_position; }
    // Throws tf::midi::errPositionRange above 0x3FFF.
    void setPosition(const unsigned short position);

private:
    friend tf::midi::StreamedMessage<MidiSongPositionPointer, MidiMessage>;
    template <class Stream> void write(Stream& stream) const
    {
        stream.put(0xF2).put(static_cast<unsigned char>(m_position & 0x7F));
        stream.put(static_cast<unsigned char>(m_position >> 7));
    }
    // Joined unmasked, as the pitch bend is.
    template <class Stream> void read(Stream& stream)
    {
        const unsigned low = tf::midi::readByte(stream);
        const unsigned high = tf::midi::readByte(stream);
        setPosition(static_cast<unsigned short>(high * 128 + low));
    }

    unsigned short m_position = 0;
};

class TFMIDI_EXPORT MidiSongSelect
    : public tf::midi::StreamedCopiedMessage<MidiSongSelect, MidiMessage> {
public:
    unsigned char status() const override { return 0xF3; }

    unsigned short select() const noexcept { return m_select; }
    // Throws tf::midi::errSelectRange above 127.
    void setSelect(const unsigned short select);

private:
    friend tf::midi::StreamedMessage<MidiSongSelect, MidiMessage>;
    template <class Stream> void write(Stream& stream) const
    {
        stream.put(0xF3).put(static_cast<unsigned char>(m_select & 0xFF));
    }
    template <class Stream> void read(Stream& stream) { setSelect(tf::midi::readByte(stream)); }

    unsigned short m_select = 0;
};

class TFMIDI_EXPORT MidiTuneRequest
    : public tf::midi::CopiedMessage<MidiTuneRequest, tf::midi::StatusOnlyMessage> {
public:
    unsigned char status() const override { return 0xF6; }
};

class TFMIDI_EXPORT MidiEndOfExclusive
    : public tf::midi::CopiedMessage<MidiEndOfExclusive, tf::midi::StatusOnlyMessage> {
public:
    unsigned char status() const override { return 0xF7; }
};

class TFMIDI_EXPORT MidiTimingClock
    : public tf::midi::CopiedMessage<MidiTimingClock, tf::midi::StatusOnlyMessage> {
public:
    unsigned char status() const override { return 0xF8; }
};

class TFMIDI_EXPORT MidiStart
    : public tf::midi::CopiedMessage<MidiStart, tf::midi::StatusOnlyMessage> {
public:
    unsigned char status() const override { return 0xFA; }
};

class TFMIDI_EXPORT MidiContinue
    : public tf::midi::CopiedMessage<MidiContinue, tf::midi::StatusOnlyMessage> {
public:
    unsigned char status() const override { return 0xFB; }
};

class TFMIDI_EXPORT MidiStop
    : public tf::midi::CopiedMessage<MidiStop, tf::midi::StatusOnlyMessage> {
public:
    unsigned char status() const override { return 0xFC; }
};

class TFMIDI_EXPORT MidiActiveSensing
    : public tf::midi::CopiedMessage<MidiActiveSensing, tf::midi::StatusOnlyMessage> {
public:
    unsigned char status() const override { return 0xFE; }
};

// The System Reset exists only on the connection to the hardware; in a MIDI
// file the same status byte starts a meta event.
class TFMIDI_EXPORT MidiSystemReset
    : public tf::midi::CopiedMessage<MidiSystemReset, MidiSequencerMessage> {
public:
    unsigned char status() const override { return 0xFF; }
    // Writes the single byte 0xFF.
    SequencerIO& sequencerOut(SequencerIO& stream) const override;
    // Reads one byte; throws tf::midi::errNotSystemReset when it is not 0xFF.
    SequencerIO& sequencerIn(SequencerIO& stream) override;
};
