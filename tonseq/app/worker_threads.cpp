/*
 * Runs each job on a thread of its own and keeps a shared flag beside it that tells start() which
 * threads have finished their job.
 */
#include "worker_threads.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

void WorkerThreads::start(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    // Join those that have ended, so that threads do not pile up.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([job = std::move(job), done] {
        job();
        done->store(true);
    });
    m_workers.push_back({std::move(thread), std::move(done)});
}

void WorkerThreads::joinAll()
{
    // Emptied under the lock but joined outside it, so a long job does not block callers of
    // start().
    std::vector<Worker> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (Worker& worker : workers)
        worker.thread.join();
}
