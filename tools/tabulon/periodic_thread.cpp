/*
 * Calls a function at intervals on its own thread, waiting on a condition variable between calls
 * so that a stop cuts the wait short.
 */
#include "periodic_thread.h"

#include <system_error>

namespace tabulon_tool {

bool PeriodicThread::Start(std::function<void()> tick, std::chrono::milliseconds period) {
    try {
        m_thread = std::thread([this, tick = std::move(tick), period] {
            std::unique_lock<std::mutex> hold(m_lock);
            while (!m_wake.wait_for(hold, period, [this] { return m_stopping; })) {
                // Unlocked during the call, so Stop can set the flag without waiting for a slow
                // tick.
                hold.unlock();
                tick();
                hold.lock();
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void PeriodicThread::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    std::lock_guard<std::mutex> joining(m_joinLock);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

}  // namespace tabulon_tool
