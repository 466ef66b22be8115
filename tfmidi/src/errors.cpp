/*
 * Turns the library's error numbers into short English texts. Several numbers share one text, and
 * a number without one gives null, so callers test the result first.
 */
#include "tfmidi/errors.hpp"

#include "tfcl/errors.hpp"

const char* tf::midi::readErrorText(const int number) noexcept
{
    switch (number) {
    case errDelayRange:
        return "delta time too large";
    case errKeyRange:
    case errDynamicRange:
    case errControlRange:
    case errProgramRange:
    case errPressureRange:
    case errPitchBendRange:
    case errTimeCodeRange:
    case errPositionRange:
    case errSelectRange:
        return "data byte out of range";
    case errNotHeaderChunk:
        return "not a MIDI file (no MThd header of length 6)";
    case errNotTrackChunk:
        return "track chunk (MTrk) expected";
    case errUnknownStatus:
        return "unknown status byte";
    case errTimeCodeDivision:
        return "time-code based division not supported";
    // Comes from tf::cl; its value must differ from the tf::midi numbers, since equal case labels
    // do not compile.
    case tf::cl::errEndOfData:
        return "unexpected end of file";
    default:
        return nullptr;
    }
}
