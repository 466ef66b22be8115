/*
 * Moves within the song's track list, checking for a following track first so that next() never
 * steps onto the list's end position.
 */
#include "tonseq/session/piece_cursor.hpp"

bool PieceCursor::hasNext() const noexcept
{
    if (m_cursor.atEnd())
        return false;
    return m_cursor.list()->next(m_cursor.position()) != m_cursor.list()->end();
}

bool PieceCursor::hasPrevious() const noexcept
{
    return !m_cursor.atEnd() && !m_cursor.atFirst();
}

void PieceCursor::next() noexcept
{
    if (hasNext())
        m_cursor.next();
}

void PieceCursor::previous() noexcept
{
    m_cursor.previous();
}
