#pragma once

// Every MIDI message class.
#include "tfmidi/channel_messages.hpp"
#include "tfmidi/errors.hpp"
#include "tfmidi/message.hpp"
#include "tfmidi/meta_events.hpp"
#include "tfmidi/midi_delay.hpp"
#include "tfmidi/system_messages.hpp"
