/*
 * Shared helpers that make messages for the tests and turn messages, tracks and songs into bytes
 * for comparison. The makers return raw pointers meant to be appended to a track, while readSong
 * goes the other way, from bytes to a song.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tfcl/exception.hpp"
#include "tfcl/file_io.hpp"
#include "tfmidi/messages.hpp"
#include "tfmidi/midi.hpp"
#include "tfsupport/error_of.hpp"
#include "tfsupport/midi_messages.hpp"

namespace tf::midi::test {

using Bytes = std::vector<unsigned char>;

using tf::test::errorOf;

// This suite's notes are of dynamic 64.
inline MidiNoteOn* note(unsigned long delay, unsigned char key, unsigned char dynamic = 64,
                        unsigned char channel = 0)
{
    return tf::test::noteOn(delay, key, dynamic, channel);
}

inline MidiMetaSetTempo* tempo(unsigned long delay, unsigned long microsPerQuarter)
{
    return tf::test::setTempo(delay, microsPerQuarter);
}

inline MidiMetaEvent* meta(unsigned long delay, unsigned char type, const std::string& text = {})
{
    auto* m = new MidiMetaEvent;
    m->setDelay(delay);
    m->setType(type);
    m->setContent(text);
    return m;
}

// The bytes a message writes into a file, delta time first.
inline Bytes eventBytes(const MidiMessage& m)
{
    // A FileIO made without arguments collects its output in memory, where bytes() picks it up.
    FileIO out;
    out << m.delay();
    m.fileOut(out);
    return out.bytes();
}

// "delta:bytes" per message, for comparing tracks in one assertion.
inline std::vector<Bytes> events(const MidiTrackChunk& track)
{
    // Running status of the track is not part of this result, so tests check it separately.
    std::vector<Bytes> result;
    for (const MidiMessage* m : track)
        result.push_back(eventBytes(*m));
    return result;
}

inline Bytes trackBytes(const MidiTrackChunk& track)
{
    FileIO out;
    out << track;
    return out.bytes();
}

inline Bytes songBytes(const Midi& song)
{
    FileIO out;
    out << song;
    return out.bytes();
}

inline std::unique_ptr<Midi> readSong(const Bytes& bytes)
{
    auto song = std::make_unique<Midi>();
    // Errors thrown while reading pass through to the caller, and the partly read song is then
    // lost.
    FileIO in(bytes);
    in >> *song;
    return song;
}

} // namespace tf::midi::test
