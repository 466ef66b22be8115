#pragma once

#include "tfmidi/message.hpp"

namespace tf::midi {

// One byte from a stream (the codecs' reads; end of data throws).
template <class Stream> unsigned char readByte(Stream& stream)
{
    unsigned char byte = 0;
    stream.get(byte);
    return byte;
}

// copy() of a message class `Derived` below `Base`: a new Derived made by its
// copy constructor (the links are never copied, see ListLinks).
template <class Derived, class Base> class CopiedMessage : public Base {
public:
    [[nodiscard]] MidiMessage* copy() const override
    {
        return new Derived(static_cast<const Derived&>(*this));
    }

protected:
    CopiedMessage() = default;
    CopiedMessage(const CopiedMessage&) = default;
    CopiedMessage& operator=(const CopiedMessage&) = default;
};

// The four stream operations of a message class `Derived` whose bytes are the
// same on a plain byte stream and in a MIDI file: Derived::write and
// Derived::read, templates over the stream, do the work, so that a FileIO
// takes its inline byte path. Derived names this class a friend when they are
// private.
template <class Derived, class Base> class StreamedMessage : public Base {
public:
    IO& out(IO& stream) const override
    {
        self().write(stream);
        return stream;
    }
    IO& in(IO& stream) override
    {
        self().read(stream);
        return stream;
    }
    FileIO& fileOut(FileIO& stream) const override
    {
        self().write(stream);
        return stream;
    }
    FileIO& fileIn(FileIO& stream) override
    {
        self().read(stream);
        return stream;
    }

protected:
    StreamedMessage() = default;
    StreamedMessage(const StreamedMessage&) = default;
    StreamedMessage& operator=(const StreamedMessage&) = default;

private:
    const Derived& self() const noexcept { return static_cast<const Derived&>(*this); }
    Derived& self() noexcept { return static_cast<Derived&>(*this); }
};

// Both: a concrete message class with its own codec.
template <class Derived, class Base>
using StreamedCopiedMessage = CopiedMessage<Derived, StreamedMessage<Derived, Base>>;

} // namespace tf::midi
