#pragma once

#include <QString>

#include <string>

namespace tf::app {

// A text of a MIDI file (title, copyright): UTF-8 when the bytes are valid
// UTF-8, else Latin-1, which every byte sequence is.
QString decodeMidiText(const std::string& bytes);

} // namespace tf::app
