// The tool's console services on Windows: UTF-16 arguments through wmain,
// Ctrl-C, Ctrl-Break and the console's end through SetConsoleCtrlHandler,
// the console's width, and whether standard error is a console at all
// (progress is drawn only there).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "console.h"
#include "platform/temp_names.h"
#include "stopped_run.h"

int ToolMain(int argc, char** argv);  // main.cpp

namespace tabulon_tool {
namespace {

// The status of a run stopped at once, whatever stopped it.
constexpr int kStoppedStatus = 130;

std::function<void()> g_onFirst;
std::function<void()> g_onStop;
std::function<std::string()> g_save;
std::atomic<int> g_interrupts{0};
std::atomic<bool> g_stopping{false};

// The library is still at work on the main thread, and removing its staging
// under it could let it pack what is left and move that into place; so the
// cleanup is handed to a process of its own, which lists what this one holds
// open and cleans up once it has ended (stopped_run.h). Without it, what is
// left waits for the next run (private_temp.h).
[[noreturn]] void StopAtOnce() {
    if (g_stopping.exchange(true)) {
        Sleep(INFINITE);  // the first stop ends the process
    }
    if (g_onStop) {
        g_onStop();
    }
    const std::string saved = g_save ? g_save() : std::string();
    if (!saved.empty()) {
        HandOverStop(kStoppedStatus, saved);
    }
    // No unwinding and no DLL detach: the main thread is still converting.
    // The process that cleans up waits for this end.
    TerminateProcess(GetCurrentProcess(), kStoppedStatus);
    std::_Exit(kStoppedStatus);
}

// Runs on a thread the system starts for the event, so it may lock.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        // The console closed, a log-off, a shut-down: the system ends the
        // process once this returns (or a few seconds on), so there is no
        // time to finish.
        StopAtOnce();
    }
    if (g_interrupts.fetch_add(1) == 0) {
        if (g_onFirst) {
            g_onFirst();
        }
        if (g_save) {
            // A second interrupt is likely now. On a thread of its own, so
            // that this one returns at once: Wine runs the handlers of two
            // events one after the other.
            try {
                std::thread(&PrepareHandOver).detach();
            } catch (const std::system_error&) {
                // Started at the stop, then.
            }
        }
        return TRUE;
    }
    StopAtOnce();
}

std::wstring ToWide(const std::string& utf8) {
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                            units);
    }
    return wide;
}

// The console behind a standard stream, or null when it is a pipe, a file or
// nothing.
HANDLE ConsoleOf(std::FILE* stream) {
    HANDLE h = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_CHAR ||
        !GetConsoleMode(h, &mode)) {
        return nullptr;
    }
    return h;
}

std::string ToUtf8(const wchar_t* wide) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return std::string();
    }
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), bytes, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(bytes - 1));
    return utf8;
}

}  // namespace

void WriteText(std::FILE* stream, const std::string& utf8) {
    HANDLE console = ConsoleOf(stream);
    if (console == nullptr) {
        // Out at once: the runtime holds a pipe's text until the exit, which
        // a stop at once never reaches.
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
        std::fflush(stream);
        return;
    }
    // The console shows UTF-16 as it is; bytes it would read in its own
    // code page (437, 850, ...), which garbles every non-ASCII name.
    std::fflush(stream);  // whatever the runtime still holds comes first
    const std::wstring wide = ToWide(utf8);
    constexpr size_t kPiece = 8192;  // older consoles refuse large writes
    for (size_t at = 0; at < wide.size();) {
        const DWORD want = static_cast<DWORD>(std::min(kPiece, wide.size() - at));
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + at, want, &written, nullptr) || written == 0) {
            return;
        }
        at += written;
    }
}

bool StderrIsTerminal() {
    HANDLE h = ConsoleOf(stderr);
    DWORD mode = 0;
    if (h == nullptr || !GetConsoleMode(h, &mode)) {
        return false;  // a file, a pipe, or no standard error at all
    }
    // The progress line uses "\r" and "ESC [K"; the console understands the
    // escape once virtual-terminal processing is on (Windows 10 and later).
    SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | 0x0004 /* VIRTUAL_TERMINAL_PROCESSING */);
    return true;
}

unsigned TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0) {
            return static_cast<unsigned>(width);
        }
    }
    return 80;
}

std::filesystem::path TemporaryDirectory() {
    // Where the library stages, found by the library's own rule (TMP, TEMP,
    // USERPROFILE, the Windows directory; at any length).
    std::u16string directory;
    if (!platform::GetTempDirectory(&directory)) {
        return std::filesystem::path();
    }
    return std::filesystem::path(std::wstring(directory.begin(), directory.end()));
}

bool UseTemporaryDirectory(const std::filesystem::path& dir) {
    // GetTempPathW reads TMP first; TEMP too, for whatever else looks there.
    const std::wstring path = dir.wstring();
    return SetEnvironmentVariableW(L"TMP", path.c_str()) != 0 &&
           SetEnvironmentVariableW(L"TEMP", path.c_str()) != 0;
}

void WatchInterrupts(std::function<void()> onFirst, std::function<void()> onStop,
                     StopCleanup cleanUp) {
    g_onFirst = std::move(onFirst);
    g_onStop = std::move(onStop);
    g_save = std::move(cleanUp.save);
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

}  // namespace tabulon_tool

// UTF-16 arguments, handed to the tool as UTF-8 (what std::filesystem takes
// on Windows for narrow strings with libstdc++).
int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && tabulon_tool::ToUtf8(argv[1]) == tabulon_tool::kFinishStoppedRun) {
        return tabulon_tool::FinishStoppedRun();
    }
    std::vector<std::string> args;
    args.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        args.push_back(tabulon_tool::ToUtf8(argv[i]));
    }
    std::vector<char*> pointers;
    for (std::string& a : args) {
        pointers.push_back(a.data());
    }
    pointers.push_back(nullptr);
    const int status = ToolMain(argc, pointers.data());
    tabulon_tool::EndHandOver();
    return status;
}
