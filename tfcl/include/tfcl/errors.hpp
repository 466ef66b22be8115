#pragma once

// Error numbers thrown by the class library's own streams and listings. They
// lie outside every range the MIDI, sequencer and conversion code uses.
namespace tf::cl {
enum : int {
    errEndOfData = 901,   // a read past the end of a file or buffer
    errTransfer = 902,    // a read or write the operating system refused
    errOpen = 903,        // the file could not be opened or created
    errNoMoreFiles = 904, // FileFinder::next after the last matching name
    errBadMode = 905,     // an open mode other than the ones offered, or a
                          // read on a stream opened for writing (and back)
};
} // namespace tf::cl
