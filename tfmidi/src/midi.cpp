#include "tfmidi/midi.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "tfcl/exception.hpp"
#include "tfmidi/errors.hpp"
#include "track_merge.hpp"

using namespace tf::midi;

FileIO& operator>>(FileIO& stream, Midi& song)
{
    unsigned char id[4] = {};
    stream.get(id[0]).get(id[1]).get(id[2]).get(id[3]);
    if (std::memcmp(id, "MThd", 4) != 0)
        throw Exception(errNotHeaderChunk);
    unsigned long headerLength = 0;
    stream.readLong(headerLength);
    if (headerLength != 6)
        throw Exception(errNotHeaderChunk);
    unsigned short format = 0;
    unsigned short trackCount = 0;
    unsigned short division = 0;
    stream.readShort(format);
    song.header().setFormat(format);
    stream.readShort(trackCount).readShort(division);
    // Bit 15 marks a time code division, which is refused before any track is read.
    if ((division & 0x8000) != 0)
        throw Exception(errTimeCodeDivision);
    song.header().setDivision(division);
    for (unsigned i = 0; i < trackCount; ++i) {
        auto track = std::make_unique<MidiTrackChunk>();
        stream >> *track;
        // The song takes a track over only once it has been read whole: an error in the third
        // track leaves the first two in the song and frees the third.
        song.append(track.release());
    }
    return stream;
}

FileIO& operator<<(FileIO& stream, const Midi& song)
{
    // About five bytes an event (a short delta time and a full status): an
    // in-memory stream then grows its buffer once instead of doubling it
    // step by step.
    std::size_t estimate = 14;
    // 14 bytes are the header chunk, 8 each track's id and length: two tracks of 100 events give
    // 14 + 2 * 508 = 1030.
    for (const MidiTrackChunk* track : song)
        estimate += 8 + 5 * track->count();
    stream.reserve(estimate);
    stream.put('M').put('T').put('h').put('d');
    stream.writeLong(6);
    stream.writeShort(song.header().format());
    stream.writeShort(static_cast<unsigned short>(song.count()));
    stream.writeShort(song.header().division());
    for (const MidiTrackChunk* track : song)
        stream << *track;
    return stream;
}

// The caller owns the result; null means there was nothing to convert.
MidiTrackChunk* Midi::convertToType0() const
{
    const unsigned short format = m_header.format();
    if (format == 0 || isEmpty())
        return nullptr;
    auto result = std::make_unique<MidiTrackChunk>();
    if (format == 1) {
        std::vector<const MidiTrackChunk*> sources(begin(), end());
        // The merged track takes the running status of the first track that
        // has messages, as merging the tracks one by one into it would.
        const auto firstFilled = std::find_if(
            sources.begin(), sources.end(), [](const MidiTrackChunk* t) { return !t->isEmpty(); });
        if (firstFilled != sources.end())
            result->setRunningStatus((*firstFilled)->runningStatus());
        mergeByTime(sources.data(), sources.size(), *result);
    } else if (format == 2) {
        // Delta times are copied unchanged, so each track starts where the one before it ended.
        for (const MidiTrackChunk* track : *this)
            tf::midi::appendCopies(*track, *result);
    }
    return result.release();
}

void Midi::convertToType0()
{
    if (m_header.format() == 0 || isEmpty())
        return;
    // The cast selects the const overload, and the merged track must be complete before
    // removeAll() discards its sources.
    std::unique_ptr<MidiTrackChunk> merged(static_cast<const Midi&>(*this).convertToType0());
    removeAll();
    append(merged.release());
    m_header.setFormat(0);
}

unsigned long Midi::length() const
{
    if (isEmpty())
        return 0;
    const auto division = static_cast<unsigned short>(m_header.division() & 0x7FFF);
    switch (m_header.format()) {
    case 0:
        return (*first())->length(division);
    case 1: {
        unsigned long longest = 0;
        for (const MidiTrackChunk* track : *this)
            longest = std::max(longest, track->length(division));
        return longest;
    }
    // Tracks in sequence add up: 3000 and 2000 ms give 5000, where format 1 gives 3000.
    case 2: {
        unsigned long sum = 0;
        for (const MidiTrackChunk* track : *this)
            sum += track->length(division);
        return sum;
    }
    default:
        return 0;
    }
}

std::string Midi::titel() const
{
    return isEmpty() ? std::string() : (*first())->titel();
}

std::string Midi::copyright() const
{
    return isEmpty() ? std::string() : (*first())->copyright();
}
