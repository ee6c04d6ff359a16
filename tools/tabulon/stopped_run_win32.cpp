#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "leftovers.h"
#include "note_fields.h"
#include "own_files.h"
#include "stopped_run.h"

namespace tabulon_tool {
namespace {

constexpr const char* kOrdersKind = "tabulon stopped run 1";
// What the stopped process may ask of the new one about itself.
constexpr DWORD kStoppedAccess = PROCESS_DUP_HANDLE | PROCESS_QUERY_INFORMATION |
                                 PROCESS_SUSPEND_RESUME | PROCESS_TERMINATE | SYNCHRONIZE;
// Far more than the new process needs to end this one; a console closed
// gives a process only about 5 s anyway.
constexpr DWORD kHandOverWaitMs = 30000;
constexpr DWORD kEndWaitMs = 10000;

using SuspendProcessFn = LONG(WINAPI*)(HANDLE);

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

// Starts the new process with `orders` as its standard input and `self`
// inherited, nothing else: no console (a console closed must not end it
// too), outside this process's job where the job allows.
bool StartFinisher(HANDLE orders, HANDLE self, PROCESS_INFORMATION* started) {
    const std::wstring program = ThisProgram();
    if (program.empty()) {
        return false;
    }
    HANDLE inherited[] = {orders, self};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    const bool haveList = size > 0 && InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                          UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                    inherited, sizeof inherited, nullptr, nullptr);
    // Outside the job first, then inside it; with only the two handles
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
        std::wstring line = L"\"" + program + L"\" " + kFinishStoppedRun;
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

}  // namespace

void HandOverStop(int status, const std::string& saved) {
    HANDLE self = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                         kStoppedAccess, TRUE, 0)) {
        return;
    }
    std::string orders;
    AppendField(orders, kOrdersKind);
    AppendHandleField(orders, self);
    AppendNumberField(orders, static_cast<uint32_t>(status));
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        AppendHandleField(orders, GetStdHandle(which));
    }
    orders += saved;

    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, static_cast<DWORD>(orders.size()))) {
        CloseHandle(self);
        return;
    }
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION finisher{};
    const bool started = StartFinisher(readEnd, self, &finisher);
    CloseHandle(readEnd);
    CloseHandle(self);
    const bool handed = started && WriteAll(writeEnd, orders);
    CloseHandle(writeEnd);  // the end of the orders
    if (started) {
        if (handed) {
            WaitForSingleObject(finisher.hProcess, kHandOverWaitMs);  // ended by it meanwhile
        }
        CloseHandle(finisher.hThread);
        CloseHandle(finisher.hProcess);
    }
}

int FinishStoppedRun() {
    const std::string text = ReadAll(GetStdHandle(STD_INPUT_HANDLE));
    std::string_view orders = text;
    const std::optional<std::string> kind = TakeField(orders);
    const std::optional<uint64_t> process = TakeNumberField(orders);
    const std::optional<uint64_t> status = TakeNumberField(orders);
    std::vector<uintptr_t> skip;
    for (int i = 0; i < 3; ++i) {
        if (std::optional<uint64_t> value = TakeNumberField(orders)) {
            skip.push_back(static_cast<uintptr_t>(*value));
        }
    }
    DWORD exitCode = 0;
    HANDLE stopped = process ? reinterpret_cast<HANDLE>(static_cast<uintptr_t>(*process)) : nullptr;
    // Only the orders of a stopped run name a process handle this one holds.
    if (!kind || *kind != kOrdersKind || !status || skip.size() != 3 ||
        !GetExitCodeProcess(stopped, &exitCode) || exitCode != STILL_ACTIVE) {
        return 1;
    }
    // Frozen first, so that the library can open nothing that the list of
    // open files would miss.
    if (auto suspend = reinterpret_cast<SuspendProcessFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSuspendProcess")))) {
        suspend(stopped);
    }
    const std::vector<OpenFile> open = OpenFilesOf(stopped, skip);
    TerminateProcess(stopped, static_cast<UINT>(*status));
    WaitForSingleObject(stopped, kEndWaitMs);
    CloseHandle(stopped);
    return CleanUpStoppedRun(orders, open);
}

}  // namespace tabulon_tool
