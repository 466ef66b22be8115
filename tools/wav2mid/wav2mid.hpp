#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tonseq/wavimport/wav_import.hpp"

namespace tf::wav2mid {

// The MIDI note with the given name of the conversion dialog's list (German
// octave naming: C3 is note 0, c note 48, a1 note 69, g6 note 127) or a
// note number 0..127; nothing for anything else.
std::optional<int> parseNote(const std::string& text);

// Runs the converter with the program's arguments (without the program
// name). Returns the exit status: 0 converted, 1 the recording could not be
// converted or the song not written, 2 wrong usage.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace tf::wav2mid
