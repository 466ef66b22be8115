/*
 * Computes cepstra with a second front end set up like the decoder's, and averages them over
 * frames the caller picks. The constructor copies the decoder's settings once, and meanOf then
 * runs a whole stream through the front end, one frame at a time. Each call starts a new stream
 * but works on the same front end, so calls on one object must not overlap.
 */
#include "frame_cepstra.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/cmd_ln.h>
#include <sphinxbase/fe.h>

#include <memory>
#include <stdexcept>

namespace tf::speech {

FrameCepstra::FrameCepstra(cmd_ln_s* decoderConfig)
{
    // Every front-end setting as the decoder has it (its model's feature
    // parameters included), but no frame dropped as quiet.
    cmd_ln_t* config = cmd_ln_init(nullptr, fe_get_args(), TRUE, nullptr);
    // When the constructor throws, the destructor does not run, so each exit has to leave nothing
    // behind; here nothing has been made yet.
    if (config == nullptr)
        throw std::runtime_error("speech recogniser: bad front-end configuration");
    // The front end's own argument table, closed by an entry with a null name, decides what is
    // copied; settings that only the decoder knows are never asked for.
    for (const arg_t* arg = fe_get_args(); arg->name != nullptr; ++arg) {
        if (cmd_ln_exists_r(decoderConfig, arg->name) == 0)
            continue;
        // The type is a set of flags, so it is tested by bit and not for equality. Booleans are
        // stored as integers and share that branch.
        if ((arg->type & (ARG_INTEGER | ARG_BOOLEAN)) != 0)
            cmd_ln_set_int_r(config, arg->name, cmd_ln_int_r(decoderConfig, arg->name));
        else if ((arg->type & ARG_FLOATING) != 0)
            cmd_ln_set_float_r(config, arg->name, cmd_ln_float_r(decoderConfig, arg->name));
        else if ((arg->type & ARG_STRING) != 0)
            cmd_ln_set_str_r(config, arg->name, cmd_ln_str_r(decoderConfig, arg->name));
    }
    // Must follow the loop, which would otherwise put the decoder's own value back.
    cmd_ln_set_int_r(config, "-remove_silence", 0);
    // The front end keeps a reference of its own to config (LeakSanitizer
    // found this one left behind with every recogniser).
    m_frontEnd = fe_init_auto_r(config);
    // Releasing before the null check covers the failure path too.
    cmd_ln_free_r(config);
    if (m_frontEnd == nullptr)
        throw std::runtime_error("speech recogniser: the front end could not be set up");
}

FrameCepstra::~FrameCepstra()
{
    fe_free(m_frontEnd);
}

// Every frame up to chosen's end is computed, chosen or not, because a frame's place is known only
// by counting from the start. With chosen {false, true, true} and first coefficients 9, 2 and 4,
// the sum is 6 over 2 frames and the mean 3.
CepstralMean FrameCepstra::meanOf(std::span<const std::int16_t> samples,
                                  const std::vector<bool>& chosen)
{
    const int length = fe_get_output_size(m_frontEnd);
    CepstralMean result{std::vector<float>(static_cast<std::size_t>(length)), 0};
    std::vector<mfcc_t> frame(static_cast<std::size_t>(length));
    mfcc_t* rows[1] = {frame.data()};
    fe_start_stream(m_frontEnd);
    fe_start_utt(m_frontEnd);
    const std::int16_t* at = samples.data();
    std::size_t left = samples.size();
    std::size_t index = 0;
    // Counts each frame, but adds it only if chosen. The bounds check matters for the frame that
    // fe_end_utt may still deliver after the loop has reached chosen's end.
    const auto add = [&] {
        if (index < chosen.size() && chosen[index]) {
            for (std::size_t k = 0; k < frame.size(); ++k)
                result.mean[k] += frame[k];
            ++result.frames;
        }
        ++index;
    };
    while (left > 0 && index < chosen.size()) {
        // Room for one frame on input, the number written on output. Zero means that the samples
        // left over do not fill a frame.
        std::int32_t frames = 1;
        std::int32_t first = 0;
        if (fe_process_frames(m_frontEnd, &at, &left, rows, &frames, &first) < 0 || frames == 0)
            break;
        add();
    }
    // Samples short of a full frame can still come out here as one last frame.
    std::int32_t last = 0;
    fe_end_utt(m_frontEnd, frame.data(), &last);
    if (last > 0)
        add();
    // An emptied mean gives the loop below nothing to divide, so zero frames never lead to a
    // division by zero.
    if (result.frames == 0)
        result.mean.clear();
    for (float& value : result.mean)
        value /= static_cast<float>(result.frames);
    return result;
}

} // namespace tf::speech
