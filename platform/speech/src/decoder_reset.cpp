#include "decoder_reset.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/feat.h>

#include <algorithm>

namespace tf::speech {

void forgetFeatureHistory(ps_decoder_s* decoder)
{
    feat_t* feat = ps_get_feat(decoder);
    // The buffer is a ring of at least 2 * window_size + 1 cepstra; its
    // first window_size rows become the frames before the next one, which
    // is written after them.
    const int window = feat->window_size;
    for (int row = 0; row < window; ++row)
        std::fill_n(feat->cepbuf[row], feat->cepsize, mfcc_t{0});
    feat->bufpos = window;
    feat->curpos = window;
}

} // namespace tf::speech
