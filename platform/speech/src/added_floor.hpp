#pragma once

#include <cstdint>
#include <span>

namespace tf::speech {

// A faint, steady white floor added to the samples before anything hears
// them, as a quiet room's hiss. An input that delivers exact zeros between
// words (a muted or gated microphone, a sound server's silence) otherwise
// gives the front end frames of no energy at all, after which the recogniser
// took the first sounds of a word for silence and missed it; over the floor
// the word is heard as after a quiet room. It is added everywhere, the word
// included, as a room's hiss lies under the speech too: added only where the
// input is quieter than the floor, the zeros inside and at the edges of
// words stayed, and fewer German words were heard than with no floor at all.
// A real room's floor lies above it and changes little. The floor is the
// same sequence after every reset.
class AddedFloor {
public:
    // levelDb: the floor's RMS in dB of full scale.
    explicit AddedFloor(double levelDb);

    // out = in plus the floor, clamped to the sample range; in and out have
    // the same size and may be the same samples.
    void addTo(std::span<const std::int16_t> in, std::span<std::int16_t> out);

    // Starts the floor's sequence afresh.
    void reset();

private:
    double m_amplitude; // of the uniform distribution with that RMS
    std::uint32_t m_state;
};

} // namespace tf::speech
