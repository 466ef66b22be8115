/*
 * Translates between short MIDI messages in wire form and ALSA sequencer events, one function for
 * each direction. Channel messages and the system messages with data are handled case by case,
 * while those without data go through a table that both directions share. Neither function keeps
 * state, and both report what they cannot translate instead of sending a substitute.
 */
#include "tfplatform/midi/alsa/alsa_translation.hpp"

namespace tf::platform::midi::alsa {

namespace {

// System messages without data: status byte <-> event type.
struct SystemMessage {
    unsigned char status;
    snd_seq_event_type_t type;
};
// A status found neither here nor in the switches is refused: 0xF0, 0xF4, 0xF5, 0xF7, 0xF9 and
// 0xFD.
constexpr SystemMessage systemMessages[] = {
    {0xF6, SND_SEQ_EVENT_TUNE_REQUEST}, {0xF8, SND_SEQ_EVENT_CLOCK}, {0xFA, SND_SEQ_EVENT_START},
    {0xFB, SND_SEQ_EVENT_CONTINUE},     {0xFC, SND_SEQ_EVENT_STOP},  {0xFE, SND_SEQ_EVENT_SENSING},
    {0xFF, SND_SEQ_EVENT_RESET},
};

// On the wire a bend is 0 to 16383 with 8192 at rest; ALSA uses -8192 to 8191 with 0 at rest.
constexpr int pitchBendCentre = 8192;

// Keeps the low seven bits and does not clamp: 200 becomes 72. The top bit must be clear, or the
// byte would read as a status.
unsigned char data7(int value) noexcept
{
    return static_cast<unsigned char>(value & 0x7F);
}

} // namespace

// Expects an event already cleared by the caller, and sets neither source, destination nor timing.
// On false the event must not be sent.
bool toAlsaEvent(const MidiBytes& message, snd_seq_event_t& event) noexcept
{
    const unsigned char status = message[0];
    const unsigned char channel = status & 0x0F;
    const unsigned char d1 = message[1] & 0x7F;
    const unsigned char d2 = message[2] & 0x7F;
    // The high four bits choose the channel message and the low four are the channel: 0x93 is a
    // note-on for channel 3, counted from 0. For 0xF0 the low bits belong to the status, so the
    // second switch looks at the whole byte.
    switch (status & 0xF0) {
    case 0x80:
        snd_seq_ev_set_noteoff(&event, channel, d1, d2);
        return true;
    case 0x90:
        snd_seq_ev_set_noteon(&event, channel, d1, d2);
        return true;
    case 0xA0:
        snd_seq_ev_set_keypress(&event, channel, d1, d2);
        return true;
    case 0xB0:
        snd_seq_ev_set_controller(&event, channel, d1, d2);
        return true;
    case 0xC0:
        snd_seq_ev_set_pgmchange(&event, channel, d1);
        return true;
    case 0xD0:
        snd_seq_ev_set_chanpress(&event, channel, d1);
        return true;
    case 0xE0:
        // The low seven bits come first: bytes 0x01 and 0x40 give 1 + 64 * 128 = 8193, hence a
        // bend of 1.
        snd_seq_ev_set_pitchbend(&event, channel, (d1 | d2 << 7) - pitchBendCentre);
        return true;
    case 0xF0:
        break;
    default:
        return false; // a data byte: no status
    }
    switch (status) {
    case 0xF1:
    case 0xF2:
    case 0xF3:
        event.type = status == 0xF1   ? SND_SEQ_EVENT_QFRAME
                     : status == 0xF2 ? SND_SEQ_EVENT_SONGPOS
                                      : SND_SEQ_EVENT_SONGSEL;
        // Marks the data as fixed length. The channel macros above do this and set the type
        // themselves; here both are done by hand.
        snd_seq_ev_set_fixed(&event);
        event.data.control.channel = 0;
        event.data.control.param = 0;
        event.data.control.value = status == 0xF2 ? (d1 | d2 << 7) : d1;
        return true;
    default:
        break;
    }
    for (const auto& system : systemMessages) {
        if (system.status == status) {
            event.type = system.type;
            snd_seq_ev_set_fixed(&event);
            return true;
        }
    }
    return false; // system exclusive and the undefined statuses
}

std::optional<MidiBytes> fromAlsaEvent(const snd_seq_event_t& event) noexcept
{
    // Both names refer to the same union, so the event type decides which of them may be read.
    const auto& note = event.data.note;
    const auto& control = event.data.control;
    const auto channel = [](unsigned char c) { return static_cast<unsigned char>(c & 0x0F); };
    switch (event.type) {
    case SND_SEQ_EVENT_NOTEOFF:
        return MidiBytes{static_cast<unsigned char>(0x80 | channel(note.channel)), data7(note.note),
                         data7(note.velocity), 0};
    case SND_SEQ_EVENT_NOTEON:
        return MidiBytes{static_cast<unsigned char>(0x90 | channel(note.channel)), data7(note.note),
                         data7(note.velocity), 0};
    case SND_SEQ_EVENT_KEYPRESS:
        return MidiBytes{static_cast<unsigned char>(0xA0 | channel(note.channel)), data7(note.note),
                         data7(note.velocity), 0};
    case SND_SEQ_EVENT_CONTROLLER:
        return MidiBytes{static_cast<unsigned char>(0xB0 | channel(control.channel)),
                         data7(static_cast<int>(control.param)), data7(control.value), 0};
    case SND_SEQ_EVENT_PGMCHANGE:
        return MidiBytes{static_cast<unsigned char>(0xC0 | channel(control.channel)),
                         data7(control.value), 0, 0};
    case SND_SEQ_EVENT_CHANPRESS:
        return MidiBytes{static_cast<unsigned char>(0xD0 | channel(control.channel)),
                         data7(control.value), 0, 0};
    case SND_SEQ_EVENT_PITCHBEND: {
        const int value = control.value + pitchBendCentre;
        // Refused rather than masked: an ALSA value of 8192 would become 16384, whose low 14 bits
        // are zero, turning an excessive upward bend into a full downward one.
        if (value < 0 || value > 0x3FFF)
            return std::nullopt;
        return MidiBytes{static_cast<unsigned char>(0xE0 | channel(control.channel)), data7(value),
                         data7(value >> 7), 0};
    }
    case SND_SEQ_EVENT_QFRAME:
        return MidiBytes{0xF1, data7(control.value), 0, 0};
    case SND_SEQ_EVENT_SONGPOS:
        // Splits the 14-bit position low part first, the reverse of toAlsaEvent: 272 becomes 0x10
        // and 0x02.
        return MidiBytes{0xF2, data7(control.value), data7(control.value >> 7), 0};
    case SND_SEQ_EVENT_SONGSEL:
        return MidiBytes{0xF3, data7(control.value), 0, 0};
    default:
        break;
    }
    // Events that match no entry, such as system exclusive or subscription notices, give an empty
    // result, and the reader skips them.
    for (const auto& system : systemMessages)
        if (system.type == event.type)
            return MidiBytes{system.status, 0, 0, 0};
    return std::nullopt;
}

} // namespace tf::platform::midi::alsa
