// Worker threads that compress archive entries in memory.
//
// The workers only run EntryDeflater over buffers the owner hands them:
// they never read or write files and never call the host. The owner submits
// jobs and waits for each before it reads the result; the destructor lets
// every submitted job finish and joins the workers, so no worker outlives
// the pool. A pool whose threads could not be started has no workers; the
// owner then compresses on its own thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "packaging/entry_deflater.h"
#include "platform/threads.h"

namespace tabulon::packaging {

class DeflatePool {
  public:
    // The compression of `count` entries in a row (several small ones are
    // handed over together: each costs little more than a reset of zlib's
    // stream, which would be dwarfed by the hand-over). The owner fills the
    // tasks, submits the job, and after Wait reads each task's `ok` and
    // `result`; it keeps the tasks and their buffers alive and untouched in
    // between.
    struct Job {
        EntryDeflater::Task* tasks = nullptr;
        unsigned count = 0;

      private:
        friend class DeflatePool;
        Job* next = nullptr;
        bool done = false;
    };

    // Starts up to `threads` workers (fewer when a start fails).
    explicit DeflatePool(unsigned threads);
    virtual ~DeflatePool();

    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;

    unsigned WorkerCount() const { return m_workerCount; }

    // Queues `job` for a worker. REQUIRES: WorkerCount() > 0; `job` is not
    // queued already.
    void Submit(Job* job);

    // Returns once `job` (submitted) has been compressed.
    void Wait(Job* job);

  private:
    static void WorkerMain(void* pool);
    void Work();

    static constexpr unsigned kMaxWorkers = 8;

    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_jobDone;
    Job* m_first = nullptr;  // queue, oldest first
    Job* m_last = nullptr;
    bool m_stopping = false;
    unsigned m_workerCount = 0;
    platform::ThreadHandle m_workers[kMaxWorkers];
};

}  // namespace tabulon::packaging
