/*
 * Defines the MIDI channel messages as small value holders whose setters refuse data that does not
 * fit. Each message supplies its status value and a private pair of templates, write and read,
 * which the befriended StreamedMessage base can reach. write puts the status byte and then the
 * data, while read takes the data bytes only, so the status byte must have been consumed before.
 * Reading goes through the setters, so bad bytes in a stream raise the same errors as bad
 * arguments.
 */
#pragma once

#include "tfmidi/errors.hpp"
#include "tfmidi/export.hpp"
#include "tfmidi/message.hpp"
#include "tfmidi/message_mixins.hpp"

namespace tf::midi {

// The range check of every seven-bit data value (the setters are inline: the
// track reader sets each message's values once).
inline void checkSevenBits(unsigned value, int error)
{
    // Data bytes have bit 7 clear, as a set bit marks a status byte in MIDI: 127 passes and 128
    // throws. The caller picks the error number, which tells which kind of value was refused.
    if (value > 127)
        throw Exception(error);
}

// The common part of Note Off, Note On and Key Pressure: a key and a dynamic,
// each 0 to 127, written after the status byte in that order.
class TFMIDI_EXPORT KeyMessage : public StreamedMessage<KeyMessage, MidiChannelMessage> {
public:
    unsigned char key() const noexcept { return m_key; }
    // Throws tf::midi::errKeyRange above 127.
    void setKey(const unsigned char key)
    {
        // The check comes before the assignment, so a refused value leaves the old one in place;
        // the other setters keep to this order too.
        checkSevenBits(key, errKeyRange);
        m_key = key;
    }
    unsigned char dynamic() const noexcept { return m_dynamic; }
    // Throws tf::midi::errDynamicRange above 127.
    void setDynamic(const unsigned char dynamic)
    {
        checkSevenBits(dynamic, errDynamicRange);
        m_dynamic = dynamic;
    }

protected:
    // Protected, so that a KeyMessage is made or copied only as the base of a concrete message.
    KeyMessage() = default;
    KeyMessage(const KeyMessage&) = default;
    KeyMessage& operator=(const KeyMessage&) = default;

private:
    friend StreamedMessage<KeyMessage, MidiChannelMessage>;
    template <class Stream> void write(Stream& stream) const
    {
        stream.put(statusWithChannel());
        stream.put(m_key);
        stream.put(m_dynamic);
    }
    template <class Stream> void read(Stream& stream)
    {
        // The order must mirror write. If the dynamic is refused, the new key has already been
        // stored.
        setKey(readByte(stream));
        setDynamic(readByte(stream));
    }

    unsigned char m_key = 0;
    unsigned char m_dynamic = 0;
};

} // namespace tf::midi

// The three key messages differ only in their status value. They take CopiedMessage and not
// StreamedCopiedMessage, because KeyMessage already brings the streaming.
class TFMIDI_EXPORT MidiNoteOff
    : public tf::midi::CopiedMessage<MidiNoteOff, tf::midi::KeyMessage> {
public:
    unsigned char status() const override { return 0x80; }
};

// A dynamic of 0 is kept and written as it is, although MIDI receivers treat such a Note On as a
// Note Off.
class TFMIDI_EXPORT MidiNoteOn : public tf::midi::CopiedMessage<MidiNoteOn, tf::midi::KeyMessage> {
public:
    unsigned char status() const override { return 0x90; }
};

class TFMIDI_EXPORT MidiKeyPressure
    : public tf::midi::CopiedMessage<MidiKeyPressure, tf::midi::KeyMessage> {
public:
    unsigned char status() const override { return 0xA0; }
};

class TFMIDI_EXPORT MidiControlChange
    : public tf::midi::StreamedCopiedMessage<MidiControlChange, MidiChannelMessage> {
public:
    unsigned char status() const override { return 0xB0; }

    unsigned char control() const noexcept { return m_control; }
    // Both throw tf::midi::errControlRange above 127.
    void setControl(const unsigned char control)
    {
        tf::midi::checkSevenBits(control, tf::midi::errControlRange);
        m_control = control;
    }
    unsigned char value() const noexcept { return m_value; }
    void setValue(const unsigned char value)
    {
        tf::midi::checkSevenBits(value, tf::midi::errControlRange);
        m_value = value;
    }

private:
    friend tf::midi::StreamedMessage<MidiControlChange, MidiChannelMessage>;
    template <class Stream> void write(Stream& stream) const
    {
        stream.put(statusWithChannel());
        stream.put(m_control);
        stream.put(m_value);
    }
    template <class Stream> void read(Stream& stream)
    {
        // Both setters throw the same error number, so a caller cannot tell from it which byte was
        // bad. A refused value leaves the new control number stored.
        setControl(tf::midi::readByte(stream));
        setValue(tf::midi::readByte(stream));
    }

    unsigned char m_control = 0;
    unsigned char m_value = 0;
};

class TFMIDI_EXPORT MidiProgramChange
    : public tf::midi::StreamedCopiedMessage<MidiProgramChange, MidiChannelMessage> {
public:
    unsigned char status() const override { return 0xC0; }

    unsigned char program() const noexcept { return m_program; }
    // Throws tf::midi::errProgramRange above 127.
    void setProgram(const unsigned char program)
    {
        tf::midi::checkSevenBits(program, tf::midi::errProgramRange);
        m_program = program;
    }

private:
    friend tf::midi::StreamedMessage<MidiProgramChange, MidiChannelMessage>;
    template <class Stream> void write(Stream& stream) const
    {
        // One data byte follows the status here and in MidiChannelPressure, where the other
        // messages have two.
        stream.put(statusWithChannel());
        stream.put(m_program);
    }
    template <class Stream> void read(Stream& stream) { setProgram(tf::midi::readByte(stream)); }

    unsigned char m_program = 0;
};

class TFMIDI_EXPORT MidiChannelPressure
    : public tf::midi::StreamedCopiedMessage<MidiChannelPressure, MidiChannelMessage> {
public:
    unsigned char status() const override { return 0xD0; }

    unsigned char pressure() const noexcept { return m_pressure; }
    // Throws tf::midi::errPressureRange above 127.
    void setPressure(const unsigned char pressure)
    {
        tf::midi::checkSevenBits(pressure, tf::midi::errPressureRange);
        m_pressure = pressure;
    }

private:
    friend tf::midi::StreamedMessage<MidiChannelPressure, MidiChannelMessage>;
    template <class Stream> void write(Stream& stream) const
    {
        stream.put(statusWithChannel());
        stream.put(m_pressure);
    }
    template <class Stream> void read(Stream& stream) { setPressure(tf::midi::readByte(stream)); }

    unsigned char m_pressure = 0;
};

// A 14-bit value, written low seven bits first.
class TFMIDI_EXPORT MidiPitchBendChange
    : public tf::midi::StreamedCopiedMessage<MidiPitchBendChange, MidiChannelMessage> {
public:
    unsigned char status() const override { return 0xE0; }

    unsigned short pitchBend() const noexcept { return m_pitchBend; }
    // Throws tf::midi::errPitchBendRange above 0x3FFF.
    void setPitchBend(const unsigned short pitchBend)
    {
        // 0x3FFF is 16383, the most that two seven-bit halves can hold: 127 * 128 + 127.
        if (pitchBend > 0x3FFF)
            throw Exception(tf::midi::errPitchBendRange);
        m_pitchBend = pitchBend;
    }

private:
    friend tf::midi::StreamedMessage<MidiPitchBendChange, MidiChannelMessage>;
    template <class Stream> void write(Stream& stream) const
    {
        stream.put(statusWithChannel());
        // The value 8192 is written as 0 and 64, since its low seven bits are clear and 8192 / 128
        // is 64. The setter's limit keeps the high part at 127 or less, so neither byte has bit 7
        // set.
        stream.put(static_cast<unsigned char>(m_pitchBend & 0x7F));
        stream.put(static_cast<unsigned char>(m_pitchBend >> 7));
    }
    // The two bytes joined unmasked: a low byte with bit 7 set adds 128 and may
    // push the value past 14 bits, which the setter then refuses.
    template <class Stream> void read(Stream& stream)
    {
        // Two separate statements fix the reading order, which the operands of a single expression
        // would not.
        const unsigned low = tf::midi::readByte(stream);
        const unsigned high = tf::midi::readByte(stream);
        // The bytes 0 and 64 give 64 * 128 + 0, which is 8192 again. Even two bytes of 255 give
        // only 32895, so the cast loses nothing and the setter sees the true value.
        setPitchBend(static_cast<unsigned short>(high * 128 + low));
    }

    // In MIDI 8192 is the centre, meaning no bend, and 0 is the lowest position, so a sender that
    // wants no bend has to set 8192 itself.
    unsigned short m_pitchBend = 0;
};
