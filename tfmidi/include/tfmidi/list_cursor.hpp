#pragma once

#include "tfcl/observer.hpp"

namespace tf::midi {

// A cursor over a track's messages or a song's tracks (List is MidiTrackChunk
// or Midi). It observes the list it stands on: when its element is removed, or
// the list is cleared, it moves to the end position, so it never stands on a
// freed element. When the list goes, the cursor is detached and stands nowhere.
//
// The cursor has no lock: the thread that changes the list runs its notify.
template <class List> class ListCursor final : public Observer {
public:
    using Position = typename List::Position;

    ListCursor() = default;
    explicit ListCursor(List& list) { attachTo(list); }

    // Observes `list` (leaving any list observed before) and stands on its
    // first element.
    void attachTo(List& list)
    {
        attach(list);
        m_list = &list;
        m_position = list.first();
    }

    // The observed list, or null when detached.
    // A deleted list detaches its cursors first, so m_list is live while observed.
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete)
    List* list() const noexcept { return observed() != nullptr ? m_list : nullptr; }
    Position position() const noexcept { return m_position; }
    // The position must belong to the observed list.
    void setPosition(Position position) noexcept { m_position = position; }
    // The element the cursor stands on; null at the end or when detached.
    auto element() const noexcept -> decltype(*Position())
    {
        return list() != nullptr ? *m_position : nullptr;
    }
    bool atEnd() const noexcept { return list() == nullptr || m_position == m_list->end(); }
    bool atFirst() const noexcept { return list() != nullptr && m_position == m_list->first(); }

    void toFirst() noexcept
    {
        if (list() != nullptr)
            m_position = m_list->first();
    }
    void toEnd() noexcept
    {
        if (list() != nullptr)
            m_position = m_list->end();
    }
    // Steps forward; stays at the end position.
    void next() noexcept
    {
        if (!atEnd())
            ++m_position;
    }
    // Steps back; stays on the first element.
    void previous() noexcept
    {
        if (list() != nullptr && !atFirst())
            --m_position;
    }

    void notify(int event, const void* position) override
    {
        if (m_list == nullptr)
            return;
        if (event == listCleared || (event == elementRemoved && position == m_position.address()))
            m_position = m_list->end();
    }

private:
    List* m_list = nullptr;
    Position m_position;
};

} // namespace tf::midi
