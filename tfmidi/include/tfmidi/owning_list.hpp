#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>

#include "tfcl/observer.hpp"
#include "tfmidi/export.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define TF_MIDI_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TF_MIDI_ASAN 1
#endif
#endif
#ifndef TF_MIDI_ASAN
#define TF_MIDI_ASAN 0
#endif
#if TF_MIDI_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace tf::midi {

template <class T> class OwningList;
template <class T> class ListPosition;

// What the end position holds: null. It comes from the library, out of sight
// of the compiler, so that every walk over a list is not taken for a possible
// null dereference (a walk stops at the end before looking at an element).
TFMIDI_EXPORT void* endElement() noexcept;

// The links by which an element sits in an OwningList: a base of every element
// class (messages in a track, tracks in a song). Keeping them in the element
// makes a list cost nothing per element beyond the element itself. Copying or
// assigning an element never copies its links: a copy is in no list yet.
class ListLinks {
public:
    ListLinks() noexcept = default;
    ListLinks(const ListLinks&) noexcept {}
    // Copies nothing, so self-assignment is harmless.
    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
    ListLinks& operator=(const ListLinks&) noexcept { return *this; }

protected:
    ~ListLinks() = default;

private:
    template <class> friend class OwningList;
    template <class> friend class ListPosition;

    // Links to the list's end are tagged in bit 0 (see ListPosition).
    ListLinks* m_previous = nullptr;
    ListLinks* m_next = nullptr;
};

// A position in an OwningList: the address of an element's links, or of the
// list's end. It stays valid until its own element is removed; inserting or
// removing other elements does not move it. Stepping works both ways; the end
// position (behind the last element) holds no element (*position is null
// there). Usable as a bidirectional iterator, so `for (MidiMessage* m : track)`
// walks a track.
//
// Every link to a list's end carries bit 0 set, so that a position knows it
// stands at the end without knowing its list.
template <class T> class ListPosition {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using pointer = T* const*;
    using reference = T*;

    ListPosition() noexcept = default;

    T* operator*() const noexcept
    {
        if (isEnd(m_links))
            return static_cast<T*>(endElement());
        // A reference cast: no null check, which the links never need.
        return &static_cast<T&>(*const_cast<ListLinks*>(m_links));
    }
    ListPosition& operator++() noexcept
    {
        m_links = untagged(m_links)->m_next;
        return *this;
    }
    ListPosition operator++(int) noexcept
    {
        ListPosition before = *this;
        ++*this;
        return before;
    }
    ListPosition& operator--() noexcept
    {
        m_links = untagged(m_links)->m_previous;
        return *this;
    }
    ListPosition operator--(int) noexcept
    {
        ListPosition before = *this;
        --*this;
        return before;
    }
    bool operator==(const ListPosition&) const noexcept = default;

    // What observers are told on a removal; compare it, never dereference it.
    const void* address() const noexcept { return m_links; }
    bool isNull() const noexcept { return m_links == nullptr; }

private:
    template <class> friend class OwningList;
    explicit ListPosition(const ListLinks* links) noexcept : m_links(links) {}

    static bool isEnd(const ListLinks* links) noexcept
    {
        return (reinterpret_cast<std::uintptr_t>(links) & 1U) != 0;
    }
    static const ListLinks* untagged(const ListLinks* links) noexcept
    {
        const auto bits = reinterpret_cast<std::uintptr_t>(links) & ~std::uintptr_t{1};
        // NOLINTNEXTLINE(performance-no-int-to-ptr): links to the end are tagged in bit 0
        return reinterpret_cast<const ListLinks*>(bits);
    }

    const ListLinks* m_links = nullptr;
};

// An owning doubly linked list with an end position and an element count; the
// base of a track (its messages) and of a song (its tracks). The links live in
// the elements (T derives from ListLinks), so appending allocates nothing.
//
// Every element was allocated with new and is deleted when it is removed, when
// the list is cleared and when the list goes. An element belongs to one list
// at a time. Removing an element tells every registered observer (cursor) with
// Observer::elementRemoved and the removed position, after the element is
// deleted. Removing all elements does that for each, from the first, then
// sends Observer::listCleared. Destroying the list detaches its observers
// without notifying them.
template <class T> class OwningList : public Observable {
public:
    using Position = ListPosition<T>;

    OwningList() noexcept { m_end.m_previous = m_end.m_next = endLink(); }
    OwningList(const OwningList&) = delete;
    OwningList& operator=(const OwningList&) = delete;

    std::size_t count() const noexcept { return m_count; }
    bool isEmpty() const noexcept { return m_count == 0; }
    Position first() const noexcept { return Position(m_end.m_next); }
    Position last() const noexcept { return Position(m_end.m_previous); }
    Position end() const noexcept { return Position(endLink()); }
    Position begin() const noexcept { return first(); }
    Position next(Position position) const noexcept { return ++position; }
    Position previous(Position position) const noexcept { return --position; }
    // The element at a position; null at the end position.
    T* elementAt(Position position) const noexcept { return *position; }

    // Takes the element over.
    void append(T* element) noexcept { insertBefore(end(), element); }
    // Takes the element over and returns its position.
    Position insertBefore(Position position, T* element) noexcept
    {
        static_assert(std::is_base_of_v<ListLinks, T>, "list elements carry their links");
        ListLinks* links = &static_cast<ListLinks&>(*element);
        ListLinks* before = mutableLinks(position);
        ListLinks* beforeNode = untagged(before);
        links->m_previous = beforeNode->m_previous;
        links->m_next = before;
        untagged(beforeNode->m_previous)->m_next = links;
        beforeNode->m_previous = links;
        ++m_count;
        return Position(links);
    }
    // Appends copy() of each element of [from, to), which may belong to another
    // list.
    void appendCopies(Position from, Position to)
    {
        for (; from != to; ++from)
            append(elementOf(mutableLinks(from)).copy());
    }

    void removeAt(Position position)
    {
        ListLinks* links = mutableLinks(position);
        T* element = &elementOf(links);
        untagged(links->m_previous)->m_next = links->m_next;
        untagged(links->m_next)->m_previous = links->m_previous;
        --m_count;
        delete element;
        if (!observers().empty())
            notifyObservers(Observer::elementRemoved, position.address());
    }
    void removeAll()
    {
        if (isEmpty())
            return;
        while (!isEmpty())
            removeAt(first());
        if (!observers().empty())
            notifyObservers(Observer::listCleared, end().address());
    }

protected:
    ~OwningList() { deleteAll(); }

    // Appends a run of elements, as append() does one by one, with the end's
    // links and the count written once when the run ends (finish() or the
    // destructor). Until then the list must not be used otherwise.
    class Appender {
    public:
        explicit Appender(OwningList& list) noexcept : m_list(list), m_tail(list.m_end.m_previous)
        {
        }
        ~Appender() { finish(); }
        Appender(const Appender&) = delete;
        Appender& operator=(const Appender&) = delete;

        // Takes the element over.
        void append(T* element) noexcept
        {
            ListLinks* links = &static_cast<ListLinks&>(*element);
            links->m_previous = m_tail;
            untagged(m_tail)->m_next = links;
            m_tail = links;
            ++m_added;
        }
        void finish() noexcept
        {
            if (m_added == 0)
                return;
            m_tail->m_next = m_list.endLink();
            m_list.m_end.m_previous = m_tail;
            m_list.m_count += m_added;
            m_added = 0;
        }

    private:
        OwningList& m_list;
        ListLinks* m_tail; // tagged while it is the end
        std::size_t m_added = 0;
    };

    // Moves every element of `other` behind the last one here, keeping their
    // order; `other` is left empty. No element is deleted, nobody is notified.
    void spliceAll(OwningList& other) noexcept
    {
        if (other.isEmpty())
            return;
        ListLinks* head = other.m_end.m_next;
        ListLinks* tail = other.m_end.m_previous;
        head->m_previous = m_end.m_previous;
        untagged(m_end.m_previous)->m_next = head;
        tail->m_next = endLink();
        m_end.m_previous = tail;
        m_count += other.m_count;
        other.m_end.m_previous = other.m_end.m_next = other.endLink();
        other.m_count = 0;
    }

private:
    ListLinks* endLink() const noexcept
    {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): links to the end are tagged in bit 0
        return reinterpret_cast<ListLinks*>(reinterpret_cast<std::uintptr_t>(&m_end) | 1U);
    }
    static ListLinks* untagged(ListLinks* links) noexcept
    {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): links to the end are tagged in bit 0
        return reinterpret_cast<ListLinks*>(reinterpret_cast<std::uintptr_t>(links) &
                                            ~std::uintptr_t{1});
    }
    // The element whose links these are (never the end's).
    static T& elementOf(ListLinks* links) noexcept { return static_cast<T&>(*links); }
    static ListLinks* mutableLinks(Position position) noexcept
    {
        return const_cast<ListLinks*>(position.m_links);
    }
    void deleteAll() noexcept
    {
        ListLinks* links = m_end.m_next;
        while (links != endLink()) {
            ListLinks* following = links->m_next;
            delete &elementOf(links);
            links = following;
        }
        m_end.m_previous = m_end.m_next = endLink();
        m_count = 0;
    }

    // The end position's links: the last element before it, the first after.
    // Mutable because positions handed out by const functions point at it.
    mutable ListLinks m_end;
    std::size_t m_count = 0;
};

} // namespace tf::midi
