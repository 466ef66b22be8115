/*
 * Keeps both ends of the link between a list and its observers in step: each attached observer is
 * in the list's vector and points back at the list.
 */
#include "tfcl/observer.hpp"

#include <algorithm>

Observer::~Observer()
{
    detach();
}

void Observer::attach(Observable& list)
{
    detach();
    // Added before m_observed is set, so a failed allocation leaves the observer detached.
    list.add(*this);
    m_observed = &list;
}

void Observer::detach()
{
    if (m_observed == nullptr)
        return;
    m_observed->remove(*this);
    m_observed = nullptr;
}

Observable::~Observable()
{
    // Clears the back pointers so that an observer outliving the list does not call remove on it.
    for (Observer* observer : m_observers)
        observer->m_observed = nullptr;
}

void Observable::add(Observer& observer)
{
    m_observers.push_back(&observer);
}

void Observable::remove(Observer& observer) noexcept
{
    const auto it = std::find(m_observers.begin(), m_observers.end(), &observer);
    if (it != m_observers.end())
        m_observers.erase(it);
}

void Observable::notifyObservers(int event, const void* position)
{
    // Walk a snapshot: an observer may detach itself (or another) while notified.
    const std::vector<Observer*> snapshot = m_observers;
    for (Observer* observer : snapshot) {
        // Skips observers that an earlier one detached or destroyed during this round.
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            observer->notify(event, position);
    }
}
