/*
 * Prepares a song for playing according to its format and answers questions about what is played.
 * The factories all end in the private constructor, which ensures a track exists and then makes
 * the merged copy or the piece cursor. The later methods test which of those two is present
 * instead of checking the format again.
 */
#include "tonseq/session/song_session.hpp"

#include <utility>

namespace tf::session {

namespace {

std::unique_ptr<Midi> songWithOneEmptyTrack(MidiHeader header)
{
    auto song = std::make_unique<Midi>();
    song->setHeader(header);
    song->append(new MidiTrackChunk);
    return song;
}

} // namespace

SongSession::SongSession(std::unique_ptr<Midi> song) : m_song(std::move(song))
{
    // Must come before the switch, so that the conversion and the cursor already find a track.
    if (m_song->isEmpty())
        m_song->append(new MidiTrackChunk);
    switch (format()) {
    case 1:
        // Called through const, as in convertedToType0(), for the form that returns a merged track
        // for the caller to own.
        m_type0Copy.reset(std::as_const(*m_song).convertToType0());
        break;
    case 2:
        m_pieceCursor = std::make_unique<PieceCursor>(*m_song);
        break;
    default:
        break;
    }
    // A format-1 song whose tracks hold nothing still plays an (empty) track.
    if (format() == 1 && !m_type0Copy)
        m_type0Copy = std::make_unique<MidiTrackChunk>();
}

SongSession::~SongSession() = default;

SongSession SongSession::empty()
{
    return SongSession(songWithOneEmptyTrack(MidiHeader()));
}

SongSession SongSession::of(std::unique_ptr<Midi> song)
{
    return SongSession(std::move(song));
}

SongSession SongSession::convertedToType0(const Midi& song)
{
    // Copying the header keeps the division, so the merged track's times keep their meaning; only
    // the format changes.
    MidiHeader header = song.header();
    header.setFormat(0);
    auto converted = std::make_unique<Midi>();
    converted->setHeader(header);
    std::unique_ptr<MidiTrackChunk> merged(song.convertToType0());
    converted->append(merged ? merged.release() : new MidiTrackChunk);
    return SongSession(std::move(converted));
}

MidiTrackChunk& SongSession::playedTrack() noexcept
{
    // For format 1 this is the merged copy, so changes made through the returned reference do not
    // alter the tracks of song().
    if (m_type0Copy)
        return *m_type0Copy;
    if (m_pieceCursor && m_pieceCursor->track() != nullptr)
        return *m_pieceCursor->track();
    return *m_song->elementAt(m_song->first());
}

unsigned long SongSession::lengthMilliseconds() const
{
    if (m_pieceCursor) {
        const MidiTrackChunk* piece = m_pieceCursor->track();
        // A track is measured with the division of the song's header; without a current piece the
        // length is 0.
        return piece != nullptr ? piece->length(division()) : 0;
    }
    return m_song->length();
}

std::string SongSession::title() const
{
    if (m_pieceCursor)
        return m_pieceCursor->track() ? m_pieceCursor->track()->titel() : std::string();
    return m_song->titel();
}

std::string SongSession::copyright() const
{
    if (m_pieceCursor)
        return m_pieceCursor->track() ? m_pieceCursor->track()->copyright() : std::string();
    return m_song->copyright();
}

void SongSession::nextPiece() noexcept
{
    if (m_pieceCursor)
        m_pieceCursor->next();
}

void SongSession::previousPiece() noexcept
{
    if (m_pieceCursor)
        m_pieceCursor->previous();
}

} // namespace tf::session
