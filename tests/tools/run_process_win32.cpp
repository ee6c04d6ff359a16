// Windows form of run_process.h: CreateProcessW with pipes for standard
// output and error and the null device as standard input. There is no
// pseudo-terminal, so the terminal form reports that it could not run (tests
// that need it skip on Windows). A run to be interrupted gets a console of
// its own (Wine makes one even when headless), which this program attaches
// to for a moment to send each event.
#if defined(_WIN32)
#include <windows.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_process.h"

namespace tabulon_test {
namespace {

std::wstring Widen(const std::string& utf8) {
    int units =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
    return wide;
}

// One argument quoted the way CommandLineToArgvW (and the runtime's wmain
// start-up) splits it again.
void AppendQuoted(std::wstring* line, const std::wstring& arg) {
    if (!line->empty()) {
        line->push_back(L' ');
    }
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        *line += arg;
        return;
    }
    line->push_back(L'"');
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line->append(backslashes * 2 + 1, L'\\');
        } else {
            line->append(backslashes, L'\\');
        }
        backslashes = 0;
        line->push_back(c);
    }
    line->append(backslashes * 2, L'\\');
    line->push_back(L'"');
}

}  // namespace

std::string ToolPath() {
    // tabulon.exe lies beside the test program, at a path of any length:
    // GetModuleFileNameW cuts the name to fit, so the buffer grows until it
    // does.
    std::wstring dir(MAX_PATH, L'\0');
    DWORD n = 0;
    while ((n = GetModuleFileNameW(nullptr, dir.data(), static_cast<DWORD>(dir.size()))) ==
               dir.size() &&
           dir.size() < 32768) {
        dir.resize(dir.size() * 2);
    }
    dir.resize(n);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    std::wstring tool = dir + L"tabulon.exe";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, tool.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, tool.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(bytes - 1));
    return utf8;
}

namespace {

// A started tool, its output read by two threads of this program.
class Child {
  public:
    // False (with the reason in `err`) when the tool cannot be started.
    bool Start(const std::vector<std::string>& args, const std::string& workDir, bool ownConsole);
    // Waits for the end and the last output; the exit code unless killed.
    ProcessResult Finish();

    HANDLE Process() const { return m_info.hProcess; }
    DWORD Id() const { return m_info.dwProcessId; }
    size_t ErrSize() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_result.err.size();
    }
    void Killed() { m_killed = true; }
    std::string StartError() const { return m_result.err; }

  private:
    void Drain(HANDLE pipe, std::string* into) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            std::lock_guard<std::mutex> hold(m_lock);
            into->append(buffer, got);
        }
    }

    PROCESS_INFORMATION m_info{};
    HANDLE m_outRead = nullptr;
    HANDLE m_errRead = nullptr;
    std::thread m_outThread;
    std::thread m_errThread;
    std::mutex m_lock;
    ProcessResult m_result;
    bool m_killed = false;
};

bool Child::Start(const std::vector<std::string>& args, const std::string& workDir,
                  bool ownConsole) {
    const std::wstring directory = Widen(workDir);
    std::wstring line;
    AppendQuoted(&line, Widen(ToolPath()));
    for (const std::string& a : args) {
        AppendQuoted(&line, Widen(a));
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outWrite, errWrite;
    if (!CreatePipe(&m_outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&m_errRead, &errWrite, &inherit, 0)) {
        m_result.err = "CreatePipe failed";
        return false;
    }
    SetHandleInformation(m_outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(m_errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | (ownConsole ? STARTF_USESHOWWINDOW : 0);
    si.wShowWindow = SW_HIDE;
    si.hStdInput = nul;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                       ownConsole ? CREATE_NEW_CONSOLE : CREATE_NO_WINDOW, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &si, &m_info);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (nul != INVALID_HANDLE_VALUE) {
        CloseHandle(nul);
    }
    if (!started) {
        CloseHandle(m_outRead);
        CloseHandle(m_errRead);
        m_result.err = "CreateProcessW failed: " + std::to_string(GetLastError());
        return false;
    }
    m_outThread = std::thread(&Child::Drain, this, m_outRead, &m_result.out);
    m_errThread = std::thread(&Child::Drain, this, m_errRead, &m_result.err);
    return true;
}

ProcessResult Child::Finish() {
    m_outThread.join();
    m_errThread.join();
    WaitForSingleObject(m_info.hProcess, INFINITE);
    DWORD code = 0;
    if (!m_killed && GetExitCodeProcess(m_info.hProcess, &code)) {
        m_result.exitCode = static_cast<int>(code);
    }
    CloseHandle(m_info.hProcess);
    CloseHandle(m_info.hThread);
    CloseHandle(m_outRead);
    CloseHandle(m_errRead);
    // The runtime writes "\r\n" for "\n" on its text-mode standard streams.
    for (std::string* text : {&m_result.out, &m_result.err}) {
        std::string plain;
        for (size_t i = 0; i < text->size(); ++i) {
            if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n')) {
                plain.push_back((*text)[i]);
            }
        }
        *text = plain;
    }
    return m_result;
}

BOOL WINAPI IgnoreConsoleEvents(DWORD) {
    return TRUE;
}

// Sends `event` to every process on the console of process `id` (only the
// tool: this program takes none of them). The console may still be in the
// making just after the start, so attaching is tried for a while.
bool SendConsoleEvent(DWORD id, DWORD event) {
    static const bool ignoring = SetConsoleCtrlHandler(&IgnoreConsoleEvents, TRUE) != 0;
    FreeConsole();
    bool attached = false;
    for (int attempt = 0; attempt < 200 && !(attached = AttachConsole(id) != 0); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool sent = ignoring && attached && GenerateConsoleCtrlEvent(event, 0) != 0;
    FreeConsole();
    return sent;
}

}  // namespace

ProcessResult RunTool(const std::vector<std::string>& args, const std::string& workDir) {
    Child child;
    if (!child.Start(args, workDir, false)) {
        ProcessResult failed;
        failed.err = child.StartError();
        return failed;
    }
    return child.Finish();
}

ProcessResult RunToolSignalled(const std::vector<std::string>& args,
                               const std::function<bool()>& when, const std::vector<int>& signals) {
    Child child;
    if (!child.Start(args, "", true)) {
        ProcessResult failed;
        failed.err = child.StartError();
        return failed;
    }
    size_t sent = 0;
    size_t errSeen = 0;
    bool triggered = false;
    while (sent < signals.size() && WaitForSingleObject(child.Process(), 1) == WAIT_TIMEOUT) {
        if (!triggered) {
            triggered = when();
        }
        if (triggered && (sent == 0 || child.ErrSize() > errSeen)) {
            errSeen = child.ErrSize();
            if (signals[sent] == kKill) {
                TerminateProcess(child.Process(), 1);
                child.Killed();
            } else {
                SendConsoleEvent(child.Id(), static_cast<DWORD>(signals[sent]));
            }
            ++sent;
        }
    }
    return child.Finish();
}

ProcessResult RunToolInTerminal(const std::vector<std::string>&, const std::string&) {
    ProcessResult result;
    result.err = "no pseudo-terminal on Windows";
    return result;
}

}  // namespace tabulon_test
#endif  // _WIN32
