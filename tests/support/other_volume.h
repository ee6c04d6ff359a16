// A directory on another volume (file system) than the tests' own, for the
// moves that cannot rename and must copy.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <string>

#include "support/portable.h"

namespace tabulon_test {

struct OtherVolume {
    std::filesystem::path root;  // empty when there is none; then `whyNot` says why
    std::string whyNot;
};

// POSIX: /dev/shm, a tmpfs on most Linux systems, when it is another file
// system than `here` and writable. Windows: the directory that
// TABULON_TEST_OTHER_VOLUME names, on another drive (scripts/test-windows.sh
// maps a drive letter of its Wine prefix to a tmpfs for it).
inline OtherVolume FindOtherVolume(const std::filesystem::path& here) {
    OtherVolume found;
#if defined(_WIN32)
    const char* named = std::getenv("TABULON_TEST_OTHER_VOLUME");
    if (named == nullptr || *named == 0) {
        found.whyNot =
            "TABULON_TEST_OTHER_VOLUME names no directory on a second drive "
            "(scripts/test-windows.sh sets it)";
        return found;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(named, ec)) {
        found.whyNot = std::string("TABULON_TEST_OTHER_VOLUME=") + named + " is no directory";
        return found;
    }
    const std::wstring there = std::filesystem::absolute(named).wstring();
    const std::wstring mine = std::filesystem::absolute(here).wstring();
    if (there.size() < 2 || mine.size() < 2 || there[1] != L':' || mine[1] != L':' ||
        std::towupper(there[0]) == std::towupper(mine[0])) {
        found.whyNot = std::string("TABULON_TEST_OTHER_VOLUME=") + named +
                       " is not on another drive than " + here.string();
        return found;
    }
    found.root = named;
#else
    struct stat shm {};
    struct stat mine {};
    if (stat("/dev/shm", &shm) != 0 || stat(here.c_str(), &mine) != 0 ||
        shm.st_dev == mine.st_dev || access("/dev/shm", W_OK) != 0) {
        found.whyNot = "no second writable file system at /dev/shm";
        return found;
    }
    found.root = "/dev/shm";
#endif
    return found;
}

}  // namespace tabulon_test
