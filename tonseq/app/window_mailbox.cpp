/*
 * Queues closures under a mutex and runs them in turn on the object's thread, one wake-up serving
 * all work posted before the queue runs empty.
 */
#include "window_mailbox.hpp"

void WindowMailbox::post(std::function<void()> work)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
        wake = !m_wakeQueued;
        m_wakeQueued = true;
    }
    if (wake)
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void WindowMailbox::drain()
{
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            if (m_work.empty()) {
                // Cleared under the lock that saw the queue empty, so the next post() wakes again.
                m_wakeQueued = false;
                return;
            }
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work(); // may post more, or open a dialog that drains meanwhile
    }
}
