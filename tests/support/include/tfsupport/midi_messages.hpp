#pragma once

// Messages for the tracks that tests build, for suites that link tfmidi. Each
// is new and belongs to the track it is appended to.
#include "tfmidi/messages.hpp"

namespace tf::test {

// A note-on `delay` ticks after the message before it.
inline MidiNoteOn* noteOn(unsigned long delay, unsigned char key, unsigned char dynamic = 100,
                          unsigned char channel = 0)
{
    auto* note = new MidiNoteOn;
    note->setDelay(delay);
    note->setKey(key);
    note->setDynamic(dynamic);
    note->setChannel(channel);
    return note;
}

// A Set Tempo of `microsPerQuarter` `delay` ticks after the message before it.
inline MidiMetaSetTempo* setTempo(unsigned long delay, unsigned long microsPerQuarter)
{
    auto* event = new MidiMetaSetTempo;
    event->setDelay(delay);
    event->setTempo(microsPerQuarter);
    return event;
}

} // namespace tf::test
