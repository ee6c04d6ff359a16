/*
 * Passes jobs from the owner to worker threads through a linked queue. One mutex guards the queue,
 * the stop flag and the done flag of queued jobs; compression runs with it released. Submit wakes
 * one worker, and Wait sleeps until the job's worker has set done.
 */
#include "packaging/deflate_pool.h"

namespace tabulon::packaging {

DeflatePool::DeflatePool(unsigned threads) {
    const unsigned wanted = threads < kMaxWorkers ? threads : kMaxWorkers;
    while (m_workerCount < wanted &&
           platform::StartThread(&DeflatePool::WorkerMain, this, &m_workers[m_workerCount])) {
        ++m_workerCount;
    }
}

DeflatePool::~DeflatePool() {
    {
        // Without the mutex, a worker that has just tested the flag and is about to sleep could
        // miss the wake-up.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_workReady.notify_all();
    for (unsigned i = 0; i < m_workerCount; ++i) {
        platform::JoinThread(m_workers[i]);
    }
}

void DeflatePool::Submit(Job* job) {
    job->done = false;
    job->next = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_last != nullptr) {
            m_last->next = job;
        } else {
            m_first = job;
        }
        m_last = job;
    }
    m_workReady.notify_one();
}

void DeflatePool::Wait(Job* job) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_jobDone.wait(lock, [job] { return job->done; });
}

void DeflatePool::WorkerMain(void* pool) {
    static_cast<DeflatePool*>(pool)->Work();
}

void DeflatePool::Work() {
    EntryDeflater deflater;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Queued jobs are finished before a stop is obeyed: the owner may be
        // waiting for one of them.
        m_workReady.wait(lock, [this] { return m_first != nullptr || m_stopping; });
        if (m_first == nullptr) {
            return;
        }
        Job* job = m_first;
        m_first = job->next;
        // A stale m_last would make the next Submit link its job behind one that has left the
        // queue, where no worker finds it.
        if (m_first == nullptr) {
            m_last = nullptr;
        }
        lock.unlock();
        for (unsigned i = 0; i < job->count; ++i) {
            deflater.Run(&job->tasks[i]);
        }
        lock.lock();
        job->done = true;
        // Waiters for different jobs share this condition, so each must wake to test its own.
        m_jobDone.notify_all();
    }
}

}  // namespace tabulon::packaging
