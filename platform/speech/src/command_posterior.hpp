#pragma once

#include <map>
#include <string>
#include <vector>

struct ps_lattice_s;

namespace tf::speech {

// How sure the decoder's word lattice is of a command, per frame of the
// command on its best path: the posterior probability that the command (any
// of its pronunciations) covers the frame, and that any other command does.
struct CommandPosterior {
    double own = 1;   // mean over the command's frames
    double rival = 0; // largest over the command's frames
};

// Computes the lattice's link posteriors (acoustic scores divided by
// acousticScale) and returns those of the commands on its best path, which
// must be the given words in order (the decoder's own segmentation of the
// utterance); wordOfToken names the command behind each dictionary token,
// and other tokens (garbage phones, silence) are neither own nor rival.
// Without a lattice, or with other commands on its best path, every word
// gets the defaults (own 1, rival 0): nothing is known against it.
std::vector<CommandPosterior>
commandPosteriors(ps_lattice_s* lattice, const std::map<std::string, std::string>& wordOfToken,
                  const std::vector<std::string>& words, double acousticScale);

} // namespace tf::speech
