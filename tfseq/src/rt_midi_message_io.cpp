/*
 * Moves message bytes in and out of one record through separate read and write indexes, throwing
 * before either would pass messageLength.
 */
#include "tfseq/rt_midi_message_io.hpp"

#include "tfcl/exception.hpp"
#include "tfseq/errors.hpp"

// The write index starts at the end, so a received record counts as full and a put on it throws.
RTMidiMessageIO::RTMidiMessageIO(const Record& received) noexcept
    : m_record(received), m_readIndex(0), m_writeIndex(messageLength)
{
}

RTMidiMessageIO& RTMidiMessageIO::put(unsigned char byte)
{
    if (m_writeIndex >= messageLength)
        throw Exception(tf::seq::errWritePastRecord);
    m_record[messageBytes + m_writeIndex++] = byte;
    return *this;
}

RTMidiMessageIO& RTMidiMessageIO::get(unsigned char& byte)
{
    if (m_readIndex >= messageLength)
        throw Exception(tf::seq::errReadPastRecord);
    byte = m_record[messageBytes + m_readIndex++];
    return *this;
}

unsigned char RTMidiMessageIO::peek()
{
    if (m_readIndex >= messageLength)
        throw Exception(tf::seq::errReadPastRecord);
    // The read index stays put, so the next get returns this same byte.
    return m_record[messageBytes + m_readIndex];
}
