#pragma once

#include "tonseq/session/piece_cursor.hpp"

#include "tfmidi/midi.hpp"
#include "tfmidi/track_chunk.hpp"

#include <memory>
#include <string>

namespace tf::session {

// A song together with what the sequencer plays of it: the first track of a
// format-0 song (and of any format other than 1 and 2), the single-track
// conversion of a format-1 song (the type-0 copy), or the piece under the
// piece cursor of a format-2 song.
//
// A session is built completely on one thread (a worker) and then handed to
// another (the window), which alone uses it from then on.
class SongSession {
public:
    // A new song: format 0 with one empty track.
    static SongSession empty();
    // Takes the song over and makes what its format needs. A song without a
    // track gets one empty track, so that there is always a track to play.
    static SongSession of(std::unique_ptr<Midi> song);
    // A format-0 song holding the given song's tracks merged into one; null
    // song data when the song is format 0 already.
    static SongSession convertedToType0(const Midi& song);

    SongSession(SongSession&&) noexcept = default;
    SongSession& operator=(SongSession&&) noexcept = default;
    ~SongSession();

    Midi& song() noexcept { return *m_song; }
    const Midi& song() const noexcept { return *m_song; }
    unsigned short format() const noexcept { return m_song->header().format(); }
    unsigned short division() const noexcept { return m_song->header().division(); }
    bool hasType0Copy() const noexcept { return m_type0Copy != nullptr; }
    PieceCursor* pieceCursor() const noexcept { return m_pieceCursor.get(); }

    // The track the sequencer plays and records into.
    MidiTrackChunk& playedTrack() noexcept;

    // Playing time in milliseconds: of the current piece for a format-2 song,
    // of the whole song otherwise.
    unsigned long lengthMilliseconds() const;
    // Title and copyright of the current piece or of the song.
    std::string title() const;
    std::string copyright() const;

    bool hasNextPiece() const noexcept { return m_pieceCursor && m_pieceCursor->hasNext(); }
    bool hasPreviousPiece() const noexcept { return m_pieceCursor && m_pieceCursor->hasPrevious(); }
    void nextPiece() noexcept;
    void previousPiece() noexcept;

private:
    explicit SongSession(std::unique_ptr<Midi> song);

    // The song is declared first: the copy and the cursor go before it.
    std::unique_ptr<Midi> m_song;
    std::unique_ptr<MidiTrackChunk> m_type0Copy;
    std::unique_ptr<PieceCursor> m_pieceCursor;
};

} // namespace tf::session
