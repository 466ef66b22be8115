/*
 * Turns a WAV file into a song with one track. importWavFile reads the header, starts the song and
 * lets a WavConverter for the sample size fill the track. Rejected formats are thrown as
 * exceptions too, so they end in the same handlers as read errors, where fail puts an empty song
 * into the result.
 */
#include "tonseq/wavimport/wav_import.hpp"

#include <exception>

#include "tfcl/exception.hpp"
#include "tfcl/file_io.hpp"
#include "tfmidi/channel_messages.hpp"
#include "tonseq/wavimport/wav_converter.hpp"
#include "tonseq/wavimport/wav_header.hpp"

namespace tf::wavimport {

namespace {

constexpr unsigned char allNotesOff = 123;

template <typename Sample>
void convertSamples(WavHeader& header, const ConversionSettings& settings, bool verbose, Midi& song,
                    MidiTrackChunk& track)
{
    const WavConverter<Sample> converter(header.sampleRate, settings.speed, settings.shortestNote,
                                         settings.lowestTone, settings.highestTone,
                                         settings.volume / 100.0, settings.referenceFrequency,
                                         settings.referenceTone, verbose);
    // The mask clears the top bit, which in a MIDI header marks SMPTE time instead of ticks per
    // quarter note.
    converter.convert(header, static_cast<unsigned short>(song.header().division() & 0x7FFF), track,
                      track.end());
}

std::unique_ptr<Midi> emptySong()
{
    auto song = std::make_unique<Midi>();
    song->append(new MidiTrackChunk);
    return song;
}

// A failed conversion: an empty song and the general conversion message.
void fail(ImportResult& result, ImportFailure failure, int errorNumber)
{
    // A reason set before the throw wins: for a stereo file the handler passes failed, but notMono
    // stays.
    if (result.failure == ImportFailure::none)
        result.failure = failure;
    result.errorNumber = errorNumber;
    result.song = emptySong();
    result.messages.push_back(msgConversionFailed);
}

} // namespace

ImportResult importWavFile(const std::string& fileName, const ConversionSettings& settings,
                           bool verbose)
{
    ImportResult result;
    bool headerRead = false;
    try {
        WaveFileIO file(fileName, 0);
        WavHeader header(file);
        headerRead = true;
        // Copied before the format checks, so that a rejected file still reports its channels,
        // sample size and rate.
        result.channels = header.channels;
        result.bitsPerSample = header.bitsPerSample;
        result.sampleRate = header.sampleRate;

        auto song = std::make_unique<Midi>();
        // Makes the shortest note 12 ticks long: 16 gives 16 * 12 / 4 = 48 ticks per quarter note,
        // and a sixteenth is a quarter of that.
        song->header().setDivision(static_cast<unsigned short>(settings.shortestNote * 12 / 4));
        auto* track = new MidiTrackChunk;
        song->append(track);
        auto notesOff = std::make_unique<MidiControlChange>();
        notesOff->setChannel(0);
        notesOff->setControl(allNotesOff);
        notesOff->setValue(0);
        track->append(notesOff.release());

        if (header.channels != 1) {
            result.failure = ImportFailure::notMono;
            result.messages.push_back(msgNotMono);
            throw Exception(errRejected);
        }
        if (header.bitsPerSample == 8) {
            // WAV stores 8-bit samples unsigned but 16-bit samples signed, hence the different
            // template arguments.
            convertSamples<std::uint8_t>(header, settings, verbose, *song, *track);
        } else if (header.bitsPerSample == 16) {
            convertSamples<std::int16_t>(header, settings, verbose, *song, *track);
        } else {
            result.failure = ImportFailure::unsupportedSampleSize;
            result.messages.push_back(msgUnsupportedSampleSize);
            throw Exception(errRejected);
        }
        file.endTransfer();
        // Handed over only after endTransfer; if anything throws earlier, the half-filled song
        // goes with its unique_ptr.
        result.song = std::move(song);
    } catch (const Exception& e) {
        const ImportFailure failure = !headerRead ? ImportFailure::unreadable
                                      : e.number() == errUnusableParameters
                                          ? ImportFailure::unusableParameters
                                          : ImportFailure::failed;
        fail(result, failure, e.number());
    } catch (...) {
        // Whatever else ends the conversion (memory exhaustion among others)
        // is the general conversion error; the window must still get a song.
        fail(result, ImportFailure::failed, 0);
    }
    return result;
}

} // namespace tf::wavimport
