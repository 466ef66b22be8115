#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "tfcl/observer.hpp"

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

template <class T> struct ListNode {
    ListNode* previous;
    ListNode* next;
    T* element; // null in the end position
};

// A position in an OwningList: the address of a node. It stays valid until its
// own element is removed; inserting or removing other elements does not move
// it. Stepping works both ways; the end position (behind the last element)
// holds no element (*position is null there). Usable as a bidirectional
// iterator, so `for (MidiMessage* m : track)` walks a track.
template <class T> class ListPosition {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using pointer = T* const*;
    using reference = T*;

    ListPosition() noexcept = default;
    explicit ListPosition(const ListNode<T>* node) noexcept : m_node(node) {}

    T* operator*() const noexcept { return m_node->element; }
    ListPosition& operator++() noexcept
    {
        m_node = m_node->next;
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
        m_node = m_node->previous;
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
    const void* address() const noexcept { return m_node; }
    bool isNull() const noexcept { return m_node == nullptr; }

private:
    template <class> friend class OwningList;
    const ListNode<T>* m_node = nullptr;
};

// The nodes of one list, allocated in blocks: reading or merging a track
// makes one allocation per message instead of two, and the nodes of a track
// lie together in memory. A removed node goes back to the pool and is reused;
// the blocks are freed with the list. Under AddressSanitizer a removed node's
// element and back link are poisoned, so that using a stale position is still
// reported.
template <class T> class NodePool {
public:
    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    ListNode<T>* take()
    {
        if (m_free != nullptr) {
            ListNode<T>* node = m_free;
            m_free = node->next;
            unpoison(node);
            return node;
        }
        if (m_unused == 0) grow();
        --m_unused;
        return m_fresh++;
    }
    void give(ListNode<T>* node) noexcept
    {
        node->element = nullptr;
        node->next = m_free;
        m_free = node;
        poison(node);
    }
    // Takes over every block (and free node) of `other`, whose nodes now
    // belong to the list this pool serves.
    void takeOver(NodePool& other)
    {
        m_blocks.reserve(m_blocks.size() + other.m_blocks.size());
        for (auto& block : other.m_blocks) m_blocks.push_back(std::move(block));
        other.m_blocks.clear();
        while (other.m_free != nullptr) {
            ListNode<T>* node = other.m_free;
            other.m_free = node->next;
            unpoison(node);
            give(node);
        }
        for (; other.m_unused > 0; --other.m_unused) give(other.m_fresh++);
        m_nextBlock = std::max(m_nextBlock, other.m_nextBlock);
    }
    // Makes sure the next `count` nodes come without a further allocation: a
    // reader that can estimate its element count takes one block for them
    // instead of a series of growing ones.
    void reserve(std::size_t count)
    {
        std::size_t available = m_unused;
        for (const ListNode<T>* node = m_free; node != nullptr && available < count; node = node->next)
            ++available;
        if (available >= count) return;
        // The fresh nodes left in the current block go to the free chain.
        for (; m_unused > 0; --m_unused) give(m_fresh++);
        addBlock(count - available);
    }
    ~NodePool()
    {
        for (ListNode<T>* node = m_free; node != nullptr;) {
            ListNode<T>* following = node->next;
            unpoison(node);
            node = following;
        }
    }

private:
    void grow()
    {
        addBlock(m_nextBlock);
        m_nextBlock = std::min<std::size_t>(m_nextBlock * 2, 4096);
    }
    void addBlock(std::size_t nodes)
    {
        // Room first, so that the new block is never left without an owner.
        if (m_blocks.size() == m_blocks.capacity()) m_blocks.reserve(std::max<std::size_t>(8, m_blocks.size() * 2));
        m_blocks.emplace_back(new ListNode<T>[nodes]);
        m_fresh = m_blocks.back().get();
        m_unused = nodes;
    }
    static void poison([[maybe_unused]] ListNode<T>* node) noexcept
    {
#if TF_MIDI_ASAN
        ASAN_POISON_MEMORY_REGION(&node->previous, sizeof node->previous);
        ASAN_POISON_MEMORY_REGION(&node->element, sizeof node->element);
#endif
    }
    static void unpoison([[maybe_unused]] ListNode<T>* node) noexcept
    {
#if TF_MIDI_ASAN
        ASAN_UNPOISON_MEMORY_REGION(&node->previous, sizeof node->previous);
        ASAN_UNPOISON_MEMORY_REGION(&node->element, sizeof node->element);
#endif
    }

    std::vector<std::unique_ptr<ListNode<T>[]>> m_blocks;
    ListNode<T>* m_free = nullptr;  // removed nodes, chained through next
    ListNode<T>* m_fresh = nullptr; // never used nodes of the newest block
    std::size_t m_unused = 0;
    std::size_t m_nextBlock = 16;
};

// An owning doubly linked list with a sentinel end position and an element
// count; the base of a track (its messages) and of a song (its tracks).
//
// Every element was allocated with new and is deleted when it is removed, when
// the list is cleared and when the list goes. Removing an element tells every
// registered observer (cursor) with Observer::elementRemoved and the removed
// position, after the element is deleted and its node freed. Removing all
// elements does that for each, from the first, then sends Observer::listCleared.
// Destroying the list detaches its observers without notifying them.
template <class T> class OwningList : public Observable {
public:
    using Position = ListPosition<T>;

    OwningList() noexcept { m_end.previous = m_end.next = &m_end; }
    OwningList(const OwningList&) = delete;
    OwningList& operator=(const OwningList&) = delete;

    std::size_t count() const noexcept { return m_count; }
    bool isEmpty() const noexcept { return m_count == 0; }
    Position first() const noexcept { return Position(m_end.next); }
    Position last() const noexcept { return Position(m_end.previous); }
    Position end() const noexcept { return Position(&m_end); }
    Position begin() const noexcept { return first(); }
    Position next(Position position) const noexcept { return ++position; }
    Position previous(Position position) const noexcept { return --position; }
    // The element at a position; null at the end position.
    T* elementAt(Position position) const noexcept { return *position; }

    // Takes the element over (deleting it should the node not be allocated).
    void append(T* element) { insertBefore(end(), element); }
    // Takes the element over and returns its position.
    Position insertBefore(Position position, T* element)
    {
        std::unique_ptr<T> owned(element);
        ListNode<T>* before = mutableNode(position);
        ListNode<T>* node = m_nodes.take();
        *node = ListNode<T>{before->previous, before, owned.release()};
        before->previous->next = node;
        before->previous = node;
        ++m_count;
        return Position(node);
    }
    // Appends copy() of each element of [from, to), which may belong to another
    // list.
    void appendCopies(Position from, Position to)
    {
        for (; from != to; ++from) append((*from)->copy());
    }

    void removeAt(Position position)
    {
        ListNode<T>* node = mutableNode(position);
        delete node->element;
        node->previous->next = node->next;
        node->next->previous = node->previous;
        m_nodes.give(node);
        --m_count;
        if (!observers().empty()) notifyObservers(Observer::elementRemoved, position.address());
    }
    void removeAll()
    {
        if (isEmpty()) return;
        while (!isEmpty()) removeAt(first());
        if (!observers().empty()) notifyObservers(Observer::listCleared, end().address());
    }

protected:
    ~OwningList() { deleteAll(); }

    // Room for `count` more elements without allocating a node (see NodePool).
    void reserveNodes(std::size_t count) { m_nodes.reserve(count); }

    // Moves every element of `other` behind the last one here, keeping their
    // order; `other` is left empty. No element is deleted, nobody is notified.
    void spliceAll(OwningList& other)
    {
        if (other.isEmpty()) return;
        m_nodes.takeOver(other.m_nodes); // the only step that may throw
        ListNode<T>* head = other.m_end.next;
        ListNode<T>* tail = other.m_end.previous;
        head->previous = m_end.previous;
        m_end.previous->next = head;
        tail->next = &m_end;
        m_end.previous = tail;
        m_count += other.m_count;
        other.m_end.previous = other.m_end.next = &other.m_end;
        other.m_count = 0;
    }

private:
    ListNode<T>* mutableNode(Position position) const noexcept
    {
        return const_cast<ListNode<T>*>(position.m_node);
    }
    void deleteAll() noexcept
    {
        ListNode<T>* node = m_end.next;
        while (node != &m_end) {
            delete node->element;
            node = node->next;
        }
        m_end.previous = m_end.next = &m_end;
        m_count = 0;
    }

    ListNode<T> m_end{nullptr, nullptr, nullptr};
    std::size_t m_count = 0;
    NodePool<T> m_nodes;
};

} // namespace tf::midi
