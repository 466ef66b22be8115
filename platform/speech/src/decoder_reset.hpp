#pragma once

struct ps_decoder_s;

namespace tf::speech {

// Forgets the cepstra that the decoder's feature computation keeps from
// the frames it saw last. The deltas of an utterance's first frames are
// taken against them whenever its first block of samples yields no frame
// (the voice-activity detector passes none of the quiet before the speech),
// so without this a restarted decoder hears the same samples differently
// depending on what it heard before. Afterwards they are the zeros (the
// cepstral mean) that a new decoder starts with. Call between ps_end_utt and
// ps_start_utt.
void forgetFeatureHistory(ps_decoder_s* decoder);

} // namespace tf::speech
