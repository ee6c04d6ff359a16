#include "platform/file_view.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {
namespace {

// Views the bus-error handler knows. A conversion holds one view at a time;
// a few more cover sources made side by side (tests, several hosts' threads).
constexpr int kSlots = 32;

struct Slot {
    std::atomic<uintptr_t> begin{0};  // 0: free
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> faulted{false};
};

Slot g_slots[kSlots];
std::atomic<bool> g_enabled{true};
std::once_flag g_installOnce;
bool g_installed = false;
struct sigaction g_previous {};
uintptr_t g_pageBytes = 4096;

// A read past the end of a file that shrank under its view. The page is
// replaced with one of zeros so that the read can finish, and the view is
// marked; the reader's owner checks the mark (and the size) before it trusts
// what it read. Faults elsewhere go to whoever handled them before.
void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& slot : g_slots) {
        const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire)) {
            continue;
        }
        void* page = reinterpret_cast<void*>(address & ~(g_pageBytes - 1));
        if (mmap(page, g_pageBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            slot.faulted.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler == SIG_DFL) {
        // Back to the default: the faulting read runs again and ends the
        // process as it would have without views.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
    } else if (g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
    }
}

void InstallHandler() {
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) {
        g_pageBytes = static_cast<uintptr_t>(page);
    }
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    g_installed = sigaction(SIGBUS, &action, &g_previous) == 0;
}

int TakeSlot(uintptr_t begin, uintptr_t end) {
    for (int i = 0; i < kSlots; ++i) {
        uintptr_t expected = 0;
        // Claimed with a placeholder, so that the handler never sees a slot
        // whose end is not set yet.
        if (g_slots[i].begin.compare_exchange_strong(expected, UINTPTR_MAX,
                                                     std::memory_order_acq_rel)) {
            g_slots[i].faulted.store(false, std::memory_order_relaxed);
            g_slots[i].end.store(end, std::memory_order_release);
            g_slots[i].begin.store(begin, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

}  // namespace

std::unique_ptr<FileView> FileView::Map(int fd, uint64_t size) {
    // A 32-bit address space has no room for a report of gigabytes beside
    // everything else; the reads stay there.
    if (sizeof(void*) < 8 || size == 0 || !g_enabled.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    std::call_once(g_installOnce, InstallHandler);
    if (!g_installed) {
        return nullptr;
    }
    void* data = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        return nullptr;
    }
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const int slot = TakeSlot(begin, begin + static_cast<uintptr_t>(size));
    if (slot < 0) {
        munmap(data, static_cast<size_t>(size));
        return nullptr;
    }
    // Read ahead generously; what is behind the reader is released by it.
    madvise(data, static_cast<size_t>(size), MADV_SEQUENTIAL);
    // The page cache may hold the file in 2 MiB folios, which the system
    // would otherwise map whole: the pages near the reader would then be
    // counted in steps of 2 MiB.
    madvise(data, static_cast<size_t>(size), MADV_NOHUGEPAGE);
    return std::unique_ptr<FileView>(new FileView(static_cast<const char*>(data), size, slot));
}

FileView::~FileView() {
    g_slots[m_slot].begin.store(0, std::memory_order_release);
    munmap(const_cast<char*>(m_data), static_cast<size_t>(m_size));
}

void FileView::Release(uint64_t from, uint64_t to) const {
    to = to < m_size ? to : m_size;
    const uint64_t first = from & ~uint64_t{g_pageBytes - 1};
    const uint64_t last = to == m_size ? to : to & ~uint64_t{g_pageBytes - 1};
    if (first < last) {
        madvise(const_cast<char*>(m_data) + first, static_cast<size_t>(last - first),
                MADV_DONTNEED);
    }
}

bool FileView::HasFaulted() const {
    return g_slots[m_slot].faulted.load(std::memory_order_acquire);
}

bool SetFileViewsEnabled(bool enabled) {
    return g_enabled.exchange(enabled);
}

}  // namespace platform
