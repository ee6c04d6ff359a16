// Windows form of run_process.h: CreateProcessW with pipes for standard
// output and error and the null device as standard input. There is no
// pseudo-terminal, and no console under a headless Wine, so the terminal form
// reports that it could not run (tests that need it skip on Windows).
#if defined(_WIN32)
#include <windows.h>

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

void Drain(HANDLE pipe, std::string* into) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        into->append(buffer, got);
    }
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

ProcessResult RunTool(const std::vector<std::string>& args, const std::string& workDir) {
    ProcessResult result;
    const std::wstring directory = Widen(workDir);
    std::wstring line;
    AppendQuoted(&line, Widen(ToolPath()));
    for (const std::string& a : args) {
        AppendQuoted(&line, Widen(a));
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        return result;
    }
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &si, &pi);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (nul != INVALID_HANDLE_VALUE) {
        CloseHandle(nul);
    }
    if (!started) {
        CloseHandle(outRead);
        CloseHandle(errRead);
        result.err = "CreateProcessW failed: " + std::to_string(GetLastError());
        return result;
    }
    std::thread errThread(Drain, errRead, &result.err);
    Drain(outRead, &result.out);
    errThread.join();
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(pi.hProcess, &code)) {
        result.exitCode = static_cast<int>(code);
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(outRead);
    CloseHandle(errRead);
    // The runtime writes "\r\n" for "\n" on its text-mode standard streams.
    for (std::string* text : {&result.out, &result.err}) {
        std::string plain;
        for (size_t i = 0; i < text->size(); ++i) {
            if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n')) {
                plain.push_back((*text)[i]);
            }
        }
        *text = plain;
    }
    return result;
}

ProcessResult RunToolInTerminal(const std::vector<std::string>&, const std::string&) {
    ProcessResult result;
    result.err = "no pseudo-terminal on Windows";
    return result;
}

}  // namespace tabulon_test
#endif  // _WIN32
