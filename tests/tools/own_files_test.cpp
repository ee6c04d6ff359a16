// The files a process holds open, as the tool finds them: what tells a
// stopped run's hidden archive from another run's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "own_files.h"
#include "support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;
using tabulon_test::TempDir;

namespace {

// (Windows' headers declare an OpenFile of their own.)
bool Lists(const std::vector<tabulon_tool::OpenFile>& files, const fs::path& path, uint64_t size) {
    return std::any_of(files.begin(), files.end(), [&](const tabulon_tool::OpenFile& file) {
        return file.path == path && file.size == size;
    });
}

}  // namespace

// Held open: listed with its size, in the form ListedPath gives its
// directory; closed: gone from the list. The file is opened after many
// other handles came and went, so that it does not hold the lowest value.
TEST(OwnFiles, AFileHeldOpenIsListedUntilItIsClosed) {
    TempDir dir;
    {
        std::vector<std::ofstream> churn;
        for (int i = 0; i < 64; ++i) {
            churn.emplace_back(dir.Path() / ("churn" + std::to_string(i)));
        }
    }
    const fs::path listed = tabulon_tool::ListedPath(dir.Path()) / "held.bin";
    std::vector<std::ofstream> others;
    for (int i = 0; i < 8; ++i) {
        others.emplace_back(dir.Path() / ("other" + std::to_string(i)));
    }
    std::ofstream held(dir.Path() / "held.bin", std::ios::binary);
    held << std::string(1234, 'x');
    held.flush();
    EXPECT_TRUE(Lists(tabulon_tool::OpenFilesOfThisProcess(), listed, 1234));
#if defined(_WIN32)
    // Through a handle to the process, as the process that cleans up after
    // a stop lists the stopped one.
    HANDLE process =
        OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(Lists(tabulon_tool::OpenFilesOf(process, {}), listed, 1234));
    CloseHandle(process);
#endif
    held.close();
    EXPECT_FALSE(Lists(tabulon_tool::OpenFilesOfThisProcess(), listed, 1234));
}
