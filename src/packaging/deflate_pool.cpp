#include "packaging/deflate_pool.h"

CVnDeflatePool::CVnDeflatePool(unsigned threads) {
    const unsigned wanted = threads < kMaxWorkers ? threads : kMaxWorkers;
    while (m_workerCount < wanted &&
           platform::StartThread(&CVnDeflatePool::WorkerMain, this, &m_workers[m_workerCount])) {
        ++m_workerCount;
    }
}

CVnDeflatePool::~CVnDeflatePool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_workReady.notify_all();
    for (unsigned i = 0; i < m_workerCount; ++i) {
        platform::JoinThread(m_workers[i]);
    }
}

void CVnDeflatePool::Submit(Job* job) {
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

void CVnDeflatePool::Wait(Job* job) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_jobDone.wait(lock, [job] { return job->done; });
}

void CVnDeflatePool::WorkerMain(void* pool) {
    static_cast<CVnDeflatePool*>(pool)->Work();
}

void CVnDeflatePool::Work() {
    CVnEntryDeflater deflater;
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
        if (m_first == nullptr) {
            m_last = nullptr;
        }
        lock.unlock();
        for (unsigned i = 0; i < job->count; ++i) {
            deflater.Run(&job->tasks[i]);
        }
        lock.lock();
        job->done = true;
        m_jobDone.notify_all();
    }
}
