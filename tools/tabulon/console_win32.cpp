// The tool's console services on Windows: UTF-16 arguments through wmain,
// Ctrl-C through SetConsoleCtrlHandler, the console's width, and whether
// standard error is a console at all (progress is drawn only there).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "platform/temp_names.h"

int ToolMain(int argc, char** argv);  // main.cpp

namespace tabulon_tool {
namespace {

std::function<void()> g_onFirst;
std::function<void()> g_onStop;
std::atomic<int> g_interrupts{0};

// Runs on a thread the system starts for the event, so it may lock.
//
// A stop at once does not clean up here: the library is still at work on the
// main thread, and removing its staging under it could let it pack what is
// left and move that into place. POSIX leaves the cleanup to a child that
// waits for the process to end; without fork nothing equivalent is built
// here, so the tool's private temporary directory stays after a stop.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;  // close, log-off, shut-down: the default handling
    }
    if (g_interrupts.fetch_add(1) == 0) {
        if (g_onFirst) {
            g_onFirst();
        }
        return TRUE;
    }
    if (g_onStop) {
        g_onStop();
    }
    std::_Exit(130);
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
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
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
                     std::function<void()> /*cleanUp: see OnConsoleControl*/) {
    g_onFirst = std::move(onFirst);
    g_onStop = std::move(onStop);
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

}  // namespace tabulon_tool

// UTF-16 arguments, handed to the tool as UTF-8 (what std::filesystem takes
// on Windows for narrow strings with libstdc++).
int wmain(int argc, wchar_t** argv) {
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
    return ToolMain(argc, pointers.data());
}
