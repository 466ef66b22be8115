#pragma once

#include "tfcl/export.hpp"

#include <vector>

class Observable;

// Base of cursors over the lists of tracks and songs. An observer is attached
// to at most one list; the list tells it when an element is removed (event 0,
// with the removed element's position, which must only be compared) and when
// the list was cleared (event 1). Positions are the lists' node addresses.
class TFCL_EXPORT Observer {
public:
    enum : int { elementRemoved = 0, listCleared = 1 };

    Observer() = default;
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;
    virtual ~Observer();

    // Attaching appends this observer to the list's observers (leaving the list
    // observed before); detaching removes it.
    void attach(Observable& list);
    void detach();
    Observable* observed() const noexcept { return m_observed; }

    virtual void notify(int event, const void* position) = 0;

private:
    friend class Observable;
    Observable* m_observed = nullptr;
};

// A list that keeps its observers informed. Destroying it detaches every
// observer without notifying it.
class TFCL_EXPORT Observable {
public:
    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const std::vector<Observer*>& observers() const noexcept { return m_observers; }

protected:
    ~Observable();

    // Calls every observer's notify in registration order. An observer may
    // detach itself from within notify.
    void notifyObservers(int event, const void* position);

private:
    friend class Observer;
    void add(Observer& observer);
    void remove(Observer& observer) noexcept;

    std::vector<Observer*> m_observers;
};
