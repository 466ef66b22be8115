#pragma once

#include <cstddef>

#include "tfcl/file_io.hpp"
#include "tfcl/io.hpp"
#include "tfmidi/export.hpp"
#include "tfmidi/midi_delay.hpp"
#include "tfmidi/owning_list.hpp"

// The root of every MIDI message: its status byte.
class TFMIDI_EXPORT Message {
public:
    virtual unsigned char status() const = 0;
    virtual ~Message() = default;

protected:
    Message() = default;
    Message(const Message&) = default;
    Message& operator=(const Message&) = default;
};

// A MIDI message with its delta time. Messages are created with new, owned by
// the track that holds them and deleted through a MidiMessage pointer. Each
// carries the links of its place in its track (tf::midi::ListLinks).
//
// new and delete of every message class go to the library's message pool
// (tfmidi/src/message_pool.cpp): a song holds hundreds of thousands of
// messages of 32 or 48 bytes, and a general-purpose heap allocation for each
// cost more than reading the message. The deleting destructor passes the size
// of the most derived class, so a message may be deleted in any library and on
// any thread. Arrays of messages and placement new use the global operators.
//
// The stream operations in their fixed order: out/in work on any byte stream;
// sequencerOut/sequencerIn on the connection to the hardware and fileOut/fileIn
// inside a MIDI file default to them. in, sequencerIn and fileIn read only the
// data bytes: the factory that chose the class has consumed the status byte.
class TFMIDI_EXPORT MidiMessage : public Message, public tf::midi::ListLinks {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* message, std::size_t size) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    // A new object of the same class with the same delay and data; the caller
    // owns it.
    [[nodiscard]] virtual MidiMessage* copy() const = 0;
    virtual IO& out(IO& stream) const = 0;
    virtual IO& in(IO& stream) = 0;
    virtual SequencerIO& sequencerOut(SequencerIO& stream) const;
    virtual SequencerIO& sequencerIn(SequencerIO& stream);
    virtual FileIO& fileOut(FileIO& stream) const;
    virtual FileIO& fileIn(FileIO& stream);

    const MidiDelay& delay() const noexcept { return m_delay; }
    void setDelay(const MidiDelay& delay) noexcept { m_delay = delay; }

protected:
    MidiMessage() = default;
    MidiMessage(const MidiMessage&) = default;
    MidiMessage& operator=(const MidiMessage&) = default;

private:
    MidiDelay m_delay;
};

// A message addressed to one of the sixteen channels. status() is the high
// nibble only; the channel is added when the message is written.
class TFMIDI_EXPORT MidiChannelMessage : public MidiMessage {
public:
    unsigned char channel() const noexcept { return m_channel; }
    // Throws tf::midi::errChannelRange above 15.
    void setChannel(const unsigned char channel)
    {
        if (channel > 15)
            throw Exception(tf::midi::errChannelRange);
        m_channel = channel;
    }

protected:
    MidiChannelMessage() = default;
    MidiChannelMessage(const MidiChannelMessage&) = default;
    MidiChannelMessage& operator=(const MidiChannelMessage&) = default;

    // The status byte as written: the kind and the channel.
    unsigned char statusWithChannel() const noexcept
    {
        return static_cast<unsigned char>(status() | m_channel);
    }

private:
    unsigned char m_channel = 0;
};

// A message that exists only in MIDI files: every stream operation but the
// file ones throws tf::midi::errFileOnlyMessage, and so do the file ones
// unless a subclass gives them a meaning.
class TFMIDI_EXPORT MidiFileMessage : public MidiMessage {
public:
    IO& out(IO& stream) const override;
    IO& in(IO& stream) override;
    SequencerIO& sequencerOut(SequencerIO& stream) const override;
    SequencerIO& sequencerIn(SequencerIO& stream) override;

protected:
    MidiFileMessage() = default;
    MidiFileMessage(const MidiFileMessage&) = default;
    MidiFileMessage& operator=(const MidiFileMessage&) = default;
};

// A message that exists only on the connection to the hardware: every stream
// operation but the sequencer ones throws tf::midi::errSequencerOnlyMessage,
// and so do the sequencer ones unless a subclass gives them a meaning.
class TFMIDI_EXPORT MidiSequencerMessage : public MidiMessage {
public:
    IO& out(IO& stream) const override;
    IO& in(IO& stream) override;
    FileIO& fileOut(FileIO& stream) const override;
    FileIO& fileIn(FileIO& stream) override;

protected:
    MidiSequencerMessage() = default;
    MidiSequencerMessage(const MidiSequencerMessage&) = default;
    MidiSequencerMessage& operator=(const MidiSequencerMessage&) = default;
};
