// The few operating-system needs of the tests, on POSIX and on Windows, so
// that test files call no POSIX-only function directly.
//
// Where the two platforms answer differently, tests say which one they
// speak of with TABULON_POSIX_ONLY / TABULON_WINDOWS_ONLY, which skip the
// test on the other platform with the reason printed (never silently).
#pragma once

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#if defined(_WIN32)
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Macros of the Windows headers that are ordinary words in the tests.
#undef near
#undef far
#undef interface
#include <process.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tabulon_test {

#if defined(_WIN32)
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// True when the Windows build runs under Wine (ntdll exports wine_get_version).
inline bool RunningUnderWine() {
#if defined(_WIN32)
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Skips the rest of the test on the other platform, printing why.
#if defined(_WIN32)
#define TABULON_POSIX_ONLY(reason) GTEST_SKIP() << "POSIX only: " << reason
#define TABULON_WINDOWS_ONLY(reason) (void)0
#else
#define TABULON_POSIX_ONLY(reason) (void)0
#define TABULON_WINDOWS_ONLY(reason) GTEST_SKIP() << "Windows only: " << reason
#endif

// Sets an environment variable for the whole process (on Windows also in the
// Win32 environment block, which GetTempPathW reads). A null value clears it.
inline void SetEnv(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value ? value : "");
#else
    value ? setenv(name, value, 1) : unsetenv(name);
#endif
}

// The variables that name the system's temporary directory: TMPDIR on POSIX;
// TMP (then TEMP) on Windows, which GetTempPathW reads.
inline void SetTempDirEnv(const char* value) {
#if defined(_WIN32)
    SetEnv("TMP", value);
    SetEnv("TEMP", value);
#endif
    SetEnv("TMPDIR", value);
}

// Creates a new directory "<parent>/<stem>XXXXXX" with a random suffix
// (mkdtemp's contract). Returns the path, or an empty path on failure.
inline std::filesystem::path MakeUniqueDirectory(const std::filesystem::path& parent,
                                                 const std::string& stem) {
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 6; ++i) {
            name.push_back(kChars[random() % 36]);
        }
        std::error_code ec;
        std::filesystem::path candidate = parent / name;
        if (std::filesystem::create_directory(candidate, ec) && !ec) {
#if !defined(_WIN32)
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
#endif
            return candidate;
        }
        if (!std::filesystem::exists(parent, ec)) {
            break;
        }
    }
    return {};
}

// The system's temporary directory as the tests use it: TMPDIR (or TMP on
// Windows) when set, else the platform's default.
inline std::filesystem::path DefaultTempRoot() {
#if defined(_WIN32)
    std::error_code ec;
    std::filesystem::path p = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("C:\\") : p;
#else
    const char* base = std::getenv("TMPDIR");
    return (base && *base) ? base : "/tmp";
#endif
}

// The mode a test expects, as the platform reports it: the POSIX mode itself;
// on Windows, which has no mode bits but the read-only attribute, 0777 for a
// directory and 0666 for a file (0555 and 0444 when the owner may not write).
// The privacy of the staging directory (0700 on POSIX) comes on Windows from
// the access list of the user's temporary directory, which it inherits.
inline unsigned ModeOnPlatform(unsigned posixMode, bool directory) {
#if defined(_WIN32)
    const bool writable = (posixMode & 0200) != 0;
    return directory ? (writable ? 0777u : 0555u) : (writable ? 0666u : 0444u);
#else
    (void)directory;
    return posixMode;
#endif
}

// The number of descriptors (POSIX: /proc/self/fd) or handles (Windows:
// GetProcessHandleCount) the process holds open. Under Wine /proc/self/fd
// would list the Wine process's own Unix descriptors.
inline size_t OpenHandleCount() {
#if defined(_WIN32)
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
#else
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
#endif
}

#if defined(_WIN32)
// Makes `link` a directory junction (mount point) to the absolute directory
// `target`. False when the system cannot make one (Wine 8 implements no
// FSCTL_SET_REPARSE_POINT).
inline bool MakeJunction(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::error_code ec;
    if (!std::filesystem::create_directory(link, ec)) {
        return false;
    }
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::filesystem::remove(link, ec);
        return false;
    }
    const std::wstring substitute = L"\\??\\" + target.wstring();
    const std::wstring print = target.wstring();
    const size_t sub = substitute.size() * sizeof(wchar_t), prn = print.size() * sizeof(wchar_t);
    // REPARSE_DATA_BUFFER, mount-point form (not in the mingw headers).
    std::string buffer(8 + 8 + sub + 2 + prn + 2, '\0');
    auto put16 = [&](size_t at, size_t v) {
        buffer[at] = static_cast<char>(v & 0xFF);
        buffer[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    const DWORD tag = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT
    std::memcpy(buffer.data(), &tag, 4);
    put16(4, buffer.size() - 8);  // ReparseDataLength
    put16(8, 0);                  // SubstituteNameOffset
    put16(10, sub);               // SubstituteNameLength
    put16(12, sub + 2);           // PrintNameOffset
    put16(14, prn);               // PrintNameLength
    std::memcpy(buffer.data() + 16, substitute.data(), sub);
    std::memcpy(buffer.data() + 16 + sub + 2, print.data(), prn);
    DWORD got = 0;
    const BOOL made = DeviceIoControl(h, 0x000900A4 /* FSCTL_SET_REPARSE_POINT */, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0, &got, nullptr);
    CloseHandle(h);
    if (!made) {
        std::filesystem::remove(link, ec);
    }
    return made != 0;
}
#endif

// localtime_r / localtime_s.
inline bool LocalTime(std::time_t when, std::tm* out) {
#if defined(_WIN32)
    return localtime_s(out, &when) == 0;
#else
    return localtime_r(&when, out) != nullptr;
#endif
}

// The permission bits of a path (07777), or `missing` when it cannot be read.
// On Windows the runtime reports 0666 or 0444 (the read-only attribute),
// with 0111 added for directories and programs.
inline unsigned ModeBits(const std::filesystem::path& path, unsigned missing) {
#if defined(_WIN32)
    struct _stat64 st {};
    if (_wstat64(path.c_str(), &st) != 0) {
        return missing;
    }
#else
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return missing;
    }
#endif
    return static_cast<unsigned>(st.st_mode & 07777);
}

// The exit status in pclose's or system's raw result, or -1 when the command
// did not exit normally. Windows gives the exit code itself.
inline int ExitStatusOf(int raw) {
#if defined(_WIN32)
    return raw;
#else
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
}

// Paths from and to the UTF-8 text the tests write their names in. On
// Windows a narrow std::string converts through the ANSI code page, so
// non-ASCII names go through char8_t here (on POSIX it changes nothing).
inline std::filesystem::path U8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string U8String(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A path argument given as a path, or as UTF-8 text.
struct PathArg {
    PathArg(const std::filesystem::path& p) : path(p) {}
    PathArg(const std::string& utf8) : path(U8Path(utf8)) {}
    PathArg(const char* utf8) : path(U8Path(utf8)) {}
    std::filesystem::path path;
};

// A path as the narrow text the tests print and pass on.
inline std::string Narrow(const std::filesystem::path& path) {
    return path.string();
}

// A temporary file name as MakeTempFile makes it: "Ztf", eight upper-case
// hexadecimal digits and ".TMP" on POSIX; on Windows GetTempFileNameW's
// "Ztf", four hexadecimal digits and ".TMP" (Wine writes them in lower case).
inline bool IsTempFileName(const std::string& name, const std::string& prefix = "Ztf") {
#if defined(_WIN32)
    // One to four digits: Wine does not pad the number with zeros.
    const size_t digits = name.size() >= prefix.size() + 4 ? name.size() - prefix.size() - 4 : 0;
    if (digits < 1 || digits > 4) {
        return false;
    }
    const size_t kDigits = digits;
    const char* hex = "0123456789ABCDEFabcdef";
    auto upper = [](std::string s) {
        for (char& c : s) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return s;
    };
    const bool dotTmp = name.size() >= 4 && upper(name.substr(name.size() - 4)) == ".TMP";
#else
    constexpr size_t kDigits = 8;
    const char* hex = "0123456789ABCDEF";
    const bool dotTmp = name.size() >= 4 && name.substr(name.size() - 4) == ".TMP";
#endif
    return name.size() == prefix.size() + kDigits + 4 && name.rfind(prefix, 0) == 0 && dotTmp &&
           name.find_first_not_of(hex, prefix.size()) == prefix.size() + kDigits;
}
// Whether a path of `length` units is `before` units of directory and
// separator followed by such a name (on Windows of 8 to 11 units).
inline bool HasTempNameLength(size_t length, size_t before) {
    return kWindows ? length >= before + 3 + 1 + 4 && length <= before + 3 + 4 + 4
                    : length == before + 3 + 8 + 4;
}

#if defined(_WIN32)
inline unsigned __stdcall RunWorkOnThread(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}
#endif

// Runs `work` on a new thread whose stack is `stackBytes` (a host's worker
// thread, or musl's 128 KiB default) and waits for it. False when no such
// thread could be started.
inline bool RunOnThreadWithStack(size_t stackBytes, const std::function<void()>& work) {
#if defined(_WIN32)
    const uintptr_t thread = _beginthreadex(
        nullptr, static_cast<unsigned>(stackBytes), RunWorkOnThread,
        const_cast<std::function<void()>*>(&work), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) {
        return false;
    }
    WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
#else
    auto main = [](void* raw) -> void* {
        (*static_cast<const std::function<void()>*>(raw))();
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    const bool started =
        pthread_create(&thread, &attributes, main, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
        pthread_join(thread, nullptr);
    }
    return started;
#endif
}

// Whether a sanitizer's runtime shares the process. Its checks take
// descriptors of their own (UBSan's vptr check tests whether memory can be
// read through a pipe), so a test that leaves a process none to spare would
// meet the runtime's false reports, not the system's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerRuntime = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizerRuntime = true;
#else
inline constexpr bool kSanitizerRuntime = false;
#endif
#else
inline constexpr bool kSanitizerRuntime = false;
#endif
#define TABULON_SKIP_UNDER_SANITIZERS(reason) \
    if (::tabulon_test::kSanitizerRuntime)    \
    GTEST_SKIP() << "not under the sanitizers: " << reason

#if !defined(_WIN32)
// Runs `work` in a child process whose descriptor limit (RLIMIT_NOFILE)
// leaves exactly `spare` descriptors free, as on a server near its limit, and
// answers the exit status `work` returned (0..255), or -1 when the child did
// not exit normally.
inline int RunInChildWithSpareDescriptors(int spare, const std::function<int()>& work) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        int limit = 0;
        for (int free = 0; free < spare; ++limit) {
            if (fcntl(limit, F_GETFD) == -1) {
                ++free;
            }
        }
        const rlimit bound{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        if (setrlimit(RLIMIT_NOFILE, &bound) != 0) {
            _exit(255);
        }
        _exit(work() & 0xFF);
    }
    int raw = 0;
    if (child < 0 || waitpid(child, &raw, 0) != child) {
        return -1;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
#endif

}  // namespace tabulon_test
