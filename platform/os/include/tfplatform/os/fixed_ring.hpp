#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tf::os {

// A first-in first-out queue of plain records with a capacity fixed at
// construction: the storage is allocated once, and push and pop never
// allocate, so a real-time thread may use it. A full ring refuses a record
// rather than overwrite the oldest. Not synchronised: the owner guards it with
// one short lock.
template <typename Record> class FixedRing {
public:
    // `capacity` is at least 1.
    explicit FixedRing(std::size_t capacity) : m_slots(capacity > 0 ? capacity : 1) {}

    std::size_t capacity() const noexcept { return m_slots.size(); }
    std::size_t size() const noexcept { return m_count; }
    bool empty() const noexcept { return m_count == 0; }
    bool full() const noexcept { return m_count == m_slots.size(); }

    // False (and nothing stored) when the ring is full.
    bool push(const Record& record) noexcept(noexcept(std::declval<Record&>() = record))
    {
        if (full())
            return false;
        m_slots[(m_first + m_count) % m_slots.size()] = record;
        ++m_count;
        return true;
    }

    // Moves the oldest record into `record`; false when the ring is empty.
    bool pop(Record& record) noexcept(noexcept(record = std::declval<Record&>()))
    {
        if (m_count == 0)
            return false;
        record = m_slots[m_first];
        m_first = (m_first + 1) % m_slots.size();
        --m_count;
        return true;
    }

    void clear() noexcept
    {
        m_first = 0;
        m_count = 0;
    }

private:
    std::vector<Record> m_slots;
    std::size_t m_first = 0; // the oldest record
    std::size_t m_count = 0;
};

} // namespace tf::os
