/*
 * Counts down to a chosen failing call, with one atomic counter per operation that InjectFault
 * sets and TakeFault lowers until it reaches zero.
 */
#include "platform/fault_injection.h"

#include <atomic>
#include <cerrno>

#include "platform/error_texts.h"

namespace platform {
namespace {

// kFlush must stay the last enumerator: g_faults has no slot for one after it.
constexpr int kOperationCount = static_cast<int>(FaultOperation::kFlush) + 1;

struct Fault {
    std::atomic<int> remaining{0};  // calls until the failing one; 0 = disarmed
    std::atomic<int> errorNumber{0};
};

Fault g_faults[kOperationCount];
// Stays true after a fault has fired, until ClearFaults.
std::atomic<bool> g_anyArmed{false};

Fault& FaultOf(FaultOperation operation) {
    return g_faults[static_cast<int>(operation)];
}

}  // namespace

void InjectFault(FaultOperation operation, int nth, int errorNumber) {
    Fault& fault = FaultOf(operation);
    // Stored before the count, so a call that sees the new count finds its error number too.
    fault.errorNumber.store(errorNumber);
    fault.remaining.store(nth > 0 ? nth : 0);
    if (nth > 0) {
        g_anyArmed.store(true);
    }
}

void ClearFaults() {
    for (Fault& fault : g_faults) {
        fault.remaining.store(0);
    }
    g_anyArmed.store(false);
}

bool IsFaultPending(FaultOperation operation) {
    return FaultOf(operation).remaining.load() > 0;
}

namespace detail {

bool TakeFault(FaultOperation operation) {
    if (!g_anyArmed.load(std::memory_order_relaxed)) {
        return false;
    }
    Fault& fault = FaultOf(operation);
    int left = fault.remaining.load();
    // Count down without going below zero, even when threads race.
    while (left > 0 && !fault.remaining.compare_exchange_weak(left, left - 1)) {
    }
    // `left` is the count before this call: armed with 3, calls see 3, 2, 1 and the third fails;
    // later ones see 0.
    if (left != 1) {
        return false;
    }
    int code = fault.errorNumber.load();
    errno = code;
    SetLastSystemError(static_cast<uint32_t>(code));
    return true;
}

}  // namespace detail
}  // namespace platform
