#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct cmd_ln_s;
struct fe_s;

namespace tf::speech {

// The mean cepstrum of some frames, and how many frames it is taken over.
struct CepstralMean {
    std::vector<float> mean;
    int frames = 0;
};

// The cepstra the decoder's front end computes, for every frame of a
// stream's samples: the decoder's own front end passes only the frames its
// voice-activity detector keeps, quiet ones among them, while a mean taken
// over speech alone needs every frame, each at its place. Not thread-safe.
class FrameCepstra {
public:
    // A front end with the decoder's settings (sample rate, filter bank,
    // noise removal) that drops no frame. Throws std::runtime_error when it
    // cannot be made.
    explicit FrameCepstra(cmd_ln_s* decoderConfig);
    ~FrameCepstra();
    FrameCepstra(const FrameCepstra&) = delete;
    FrameCepstra& operator=(const FrameCepstra&) = delete;

    // The mean cepstrum of the frames of samples (16 kHz, from the start
    // of a stream: frame i begins at sample 160 i) for which chosen[i] is
    // true; frames beyond chosen's end are left out. Empty mean when no
    // frame is chosen.
    CepstralMean meanOf(std::span<const std::int16_t> samples, const std::vector<bool>& chosen);

private:
    fe_s* m_frontEnd = nullptr;
};

} // namespace tf::speech
