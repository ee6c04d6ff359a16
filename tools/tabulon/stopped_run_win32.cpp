#include <windows.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "leftovers.h"
#include "note_fields.h"
#include "own_files.h"
#include "stopped_run.h"

namespace tabulon_tool {
namespace {

constexpr const char* kOrdersKind = "tabulon stopped run 1";
// What the new process may do to the stopped one.
constexpr DWORD kStoppedAccess =
    PROCESS_DUP_HANDLE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE;
// Far more than the new process needs to list what the stopped one holds
// open (a console closed gives a process about 5 s anyway); then the
// stopped one ends without it, and the new one cleans up what it was handed.
constexpr DWORD kHandOverWaitMs = 10000;
// How long the stopped run is given to end itself once listed, before the
// new process ends it.
constexpr DWORD kEndWaitMs = 5000;
// How long the open files are listed before the stopped run is ended
// without them (a handle whose question never comes back).
constexpr auto kListingWait = std::chrono::seconds(3);

// The files the stopped run has open, listed on a thread of its own.
std::vector<OpenFile> ListBounded(HANDLE stopped, const std::vector<uintptr_t>& skip) {
    auto listing = std::make_shared<std::promise<std::vector<OpenFile>>>();
    std::future<std::vector<OpenFile>> listed = listing->get_future();
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), stopped, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return {};
    }
    try {
        std::thread([listing, own, skip] {
            listing->set_value(OpenFilesOf(own, skip));
            CloseHandle(own);
        }).detach();
    } catch (const std::system_error&) {
        CloseHandle(own);
        return {};
    }
    if (listed.wait_for(kListingWait) != std::future_status::ready) {
        return {};  // the thread ends with the process
    }
    return listed.get();
}

std::wstring ThisProgram() {
    // GetModuleFileNameW cuts the name to fit: the buffer grows until it does.
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
               path.size() &&
           path.size() < 32768) {
        path.resize(path.size() * 2);
    }
    path.resize(length);
    return path;
}

// Starts the new process with `orders` as its standard input and `self` and
// `listed` inherited, nothing else: no console (a console closed must not
// end it too), outside this process's job where the job allows.
bool StartFinisher(HANDLE orders, HANDLE self, HANDLE listed, PROCESS_INFORMATION* started) {
    const std::wstring program = ThisProgram();
    if (program.empty()) {
        return false;
    }
    HANDLE inherited[] = {orders, self, listed};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    const bool haveList = size > 0 && InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                          UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                    inherited, sizeof inherited, nullptr, nullptr);
    // Outside the job first, then inside it; with only these three handles
    // inherited first, then (a system without the list) every inheritable
    // one.
    bool done = false;
    for (int variant = 0; variant < 4 && !done; ++variant) {
        const bool breakAway = variant % 2 == 0;
        const bool useList = variant < 2;
        if (useList && !haveList) {
            continue;
        }
        STARTUPINFOEXW info{};
        info.StartupInfo.cb = useList ? sizeof info : sizeof info.StartupInfo;
        info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = orders;
        info.lpAttributeList = useList ? list : nullptr;
        const std::string option = kFinishStoppedRun;
        std::wstring line = L"\"" + program + L"\" " + std::wstring(option.begin(), option.end());
        const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP |
                            (breakAway ? CREATE_BREAKAWAY_FROM_JOB : 0) |
                            (useList ? EXTENDED_STARTUPINFO_PRESENT : 0);
        done = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                              nullptr, &info.StartupInfo, started) != 0;
    }
    if (haveList) {
        DeleteProcThreadAttributeList(list);
    }
    return done;
}

bool WriteAll(HANDLE pipe, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        DWORD written = 0;
        if (!WriteFile(pipe, text.data() + at, static_cast<DWORD>(text.size() - at), &written,
                       nullptr) ||
            written == 0) {
            return false;
        }
        at += written;
    }
    return true;
}

std::string ReadAll(HANDLE pipe) {
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

void AppendHandleField(std::string& note, HANDLE handle) {
    AppendNumberField(note, reinterpret_cast<uintptr_t>(handle));
}

// The new process, started at the first interrupt already, so that a stop
// at once finds it running: the library goes on converting until it has
// listed the run's open files. It waits for its orders, and ends without
// doing anything when the run ends before it gets any.
class Finisher {
  public:
    // False when it cannot be started (or the run is ending).
    bool Start() {
        if (m_started || m_ending) {
            return m_started;
        }
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        m_started = DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(),
                                    &m_self, kStoppedAccess, TRUE, 0) &&
                    (m_listed = CreateEventW(&inheritable, TRUE, FALSE, nullptr)) != nullptr &&
                    CreatePipe(&readEnd, &m_orders, &inheritable, 0) &&
                    SetHandleInformation(m_orders, HANDLE_FLAG_INHERIT, 0) &&
                    StartFinisher(readEnd, m_self, m_listed, &m_process);
        // The new process has its own copy of the read end (and of the
        // others, under the same values, named in the orders).
        for (HANDLE* handle : {&readEnd, &m_self, &m_listed, &m_orders}) {
            if (*handle != nullptr && (handle == &readEnd || !m_started)) {
                CloseHandle(*handle);
                *handle = nullptr;
            }
        }
        return m_started;
    }

    // Hands over the orders and waits until the run's open files are
    // listed; false when that did not happen in time.
    bool HandOver(int status, const std::string& saved) {
        if (!Start()) {
            return false;
        }
        std::string orders;
        AppendField(orders, kOrdersKind);
        AppendHandleField(orders, m_self);
        AppendHandleField(orders, m_listed);
        AppendNumberField(orders, static_cast<uint32_t>(status));
        for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
            AppendHandleField(orders, GetStdHandle(which));
        }
        orders += saved;
        const bool handed = WriteAll(m_orders, orders);
        CloseHandle(m_orders);  // the end of the orders
        HANDLE waited[] = {m_listed, m_process.hProcess};
        return handed && WaitForMultipleObjects(2, waited, FALSE, kHandOverWaitMs) == WAIT_OBJECT_0;
    }

    // The run ends: no process is started from now on.
    void End() { m_ending = true; }

  private:
    bool m_started = false;
    bool m_ending = false;
    HANDLE m_self = nullptr;
    HANDLE m_listed = nullptr;
    HANDLE m_orders = nullptr;
    PROCESS_INFORMATION m_process{};
};

// Interrupts may come on two threads at once.
std::mutex g_finisherLock;
Finisher g_finisher;

}  // namespace

void PrepareHandOver() {
    std::lock_guard<std::mutex> hold(g_finisherLock);
    g_finisher.Start();
}

void EndHandOver() {
    std::lock_guard<std::mutex> hold(g_finisherLock);
    g_finisher.End();
}

void HandOverStop(int status, const std::string& saved) {
    std::lock_guard<std::mutex> hold(g_finisherLock);
    g_finisher.HandOver(status, saved);
}

int FinishStoppedRun() {
    if (GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR) {
        return 64;  // typed by hand: no stopped run's orders can come
    }
    const std::string text = ReadAll(GetStdHandle(STD_INPUT_HANDLE));
    if (text.empty()) {
        return 0;  // the run ended without a stop
    }
    std::string_view orders = text;
    const std::optional<std::string> kind = TakeField(orders);
    const std::optional<uint64_t> process = TakeNumberField(orders);
    const std::optional<uint64_t> event = TakeNumberField(orders);
    const std::optional<uint64_t> status = TakeNumberField(orders);
    std::vector<uintptr_t> skip;
    for (int i = 0; i < 3; ++i) {
        if (std::optional<uint64_t> value = TakeNumberField(orders)) {
            skip.push_back(static_cast<uintptr_t>(*value));
        }
    }
    const auto handle = [](const std::optional<uint64_t>& value) {
        return value ? reinterpret_cast<HANDLE>(static_cast<uintptr_t>(*value)) : nullptr;
    };
    HANDLE stopped = handle(process);
    HANDLE listed = handle(event);
    DWORD exitCode = 0;
    // Only the orders of a stopped run name a process handle this one holds.
    if (!kind || *kind != kOrdersKind || !status || skip.size() != 3 ||
        !GetExitCodeProcess(stopped, &exitCode)) {
        return 1;
    }
    // Not frozen while it is listed: a process that stays frozen when this
    // one fails would hang the user's console. The library creates its
    // hidden entry once; the stopped run noted it too, if it was there.
    std::vector<OpenFile> open;
    if (exitCode == STILL_ACTIVE) {
        open = ListBounded(stopped, skip);
        // The run ends itself, with its own status; only one that does not
        // is ended from here.
        SetEvent(listed);
        if (WaitForSingleObject(stopped, kEndWaitMs) != WAIT_OBJECT_0) {
            TerminateProcess(stopped, static_cast<UINT>(*status));
            WaitForSingleObject(stopped, kEndWaitMs);
        }
    }
    CloseHandle(listed);
    CloseHandle(stopped);
    return CleanUpStoppedRun(orders, open);
}

}  // namespace tabulon_tool
