// A thread that calls a function at a steady pace until stopped: the tool's
// progress ticker, which redraws the bar between pages and notes what the
// library writes beside the output.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tabulon_tool {

class PeriodicThread {
  public:
    PeriodicThread() = default;
    ~PeriodicThread() { Stop(); }
    PeriodicThread(const PeriodicThread&) = delete;
    PeriodicThread& operator=(const PeriodicThread&) = delete;

    // Calls `tick` every `period` on a new thread. False when no thread can
    // be started (the caller goes on without).
    // REQUIRES: not started before.
    bool Start(std::function<void()> tick, std::chrono::milliseconds period);

    // Ends the thread after the tick in progress, if any. Safe from any
    // thread but the ticking one, and more than once: every caller returns
    // once the thread has ended.
    void Stop();

  private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::mutex m_joinLock;  // held while joining, so a second Stop waits for the first
    std::thread m_thread;
};

}  // namespace tabulon_tool
