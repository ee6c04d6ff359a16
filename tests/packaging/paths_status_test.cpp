// What a path names, on a private directory: status forms, access modes and
// the directory test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "packaging/paths.h"
#include "support/portable.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tabulon_test::TempDir;
using tabulon_test::WriteFile;

namespace {

class PathStatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        WriteFile(m_dir / "f.txt", "12345");
        WriteFile(m_dir / "ro.txt", "x");
        fs::permissions(m_dir / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
        fs::create_directory(m_dir / "d");
    }

    // A name below the private directory, joined the way the system joins.
    CZtString Under(const std::string& relative) const {
        return CZtString((m_dir.Path().string() + "\\" + relative).c_str());
    }

    // The private directory in UNC form: "//tmp/x" names "/tmp/x" on Linux.
    CZtString UncUnder(const std::string& relative) const {
        std::string path = "\\" + m_dir.Path().string() + "\\" + relative;
        for (char& c : path) {
            c = c == '/' ? '\\' : c;
        }
        return CZtString(path.c_str());
    }

    TempDir m_dir;
};

TEST_F(PathStatusTest, ModeCharacterChoosesTheAccessChecked) {
    struct Case {
        const char* name;
        char mode;
        bool expected;
    };
    const Case cases[] = {
        {"f.txt", 'r', true},  {"f.txt", 'w', true},   {"f.txt", 'x', true},
        {"ro.txt", 'r', true}, {"ro.txt", 'w', false}, {"ro.txt", '?', true},
        {"d", 'r', true},      {"d", 'w', true},       {"none", '?', false},
    };
    for (const Case& c : cases) {
        platform::Status status;
        EXPECT_EQ(GetPathStatus(Under(c.name), c.mode, &status), c.expected)
            << c.name << " mode " << c.mode;
        EXPECT_EQ(GetPathStatus(Under(c.name), c.mode), c.expected)
            << c.name << " mode " << c.mode << " without a status record";
    }
}

TEST_F(PathStatusTest, FillsTheStatusEvenWhenAccessIsRefused) {
    platform::Status status;
    EXPECT_TRUE(GetPathStatus(Under("f.txt"), 'r', &status));
    EXPECT_EQ(status.mode & platform::kModeTypeMask, platform::kModeRegular);
    EXPECT_EQ(status.size, 5);

    status = platform::Status{};
    EXPECT_FALSE(GetPathStatus(Under("ro.txt"), 'w', &status));
    EXPECT_EQ(status.mode & platform::kModeTypeMask, platform::kModeRegular);
    EXPECT_EQ(status.mode & platform::kModeOwnerWrite, 0u);
}

TEST_F(PathStatusTest, FailedQueryLeavesAClearedStatus) {
    platform::Status status;
    status.mode = 0xFFFF;
    status.size = 99;
    EXPECT_FALSE(GetPathStatus(Under("missing"), 'r', &status));
    EXPECT_EQ(status.mode, 0u);
    EXPECT_EQ(status.size, 0);
}

TEST_F(PathStatusTest, TrailingBackslashIsDroppedForTheQueryOnly) {
    // The status of "f.txt\" is asked for "f.txt"; the access check then takes
    // the path as given, which names no directory, so the answer is false.
    platform::Status status;
    EXPECT_FALSE(GetPathStatus(Under("f.txt\\"), 'r', &status));
    EXPECT_EQ(status.mode & platform::kModeTypeMask, platform::kModeRegular);

    EXPECT_TRUE(GetPathStatus(Under("d\\"), 'r', &status));
    EXPECT_EQ(status.mode & platform::kModeTypeMask, platform::kModeDirectory);
}

TEST_F(PathStatusTest, BackslashAfterAColonIsKept) {
    TABULON_POSIX_ONLY("a file named \"X:\" exists only on POSIX; on Windows X: names a drive");
    // "X:\" is a drive root: it is queried with its backslash. A file named
    // "X:" therefore gives no status through "X:\".
    WriteFile(m_dir / "X:", "drive");
    platform::Status status;
    status.mode = 0xFFFF;
    EXPECT_FALSE(GetPathStatus(Under("X:\\"), 'r', &status));
    EXPECT_EQ(status.mode, 0u);
    EXPECT_TRUE(GetPathStatus(Under("X:"), 'r', &status));
}

TEST_F(PathStatusTest, UncPathIsRetriedInItsOtherForm) {
    TABULON_POSIX_ONLY("the test reads a local directory as a UNC path (\\\\tmp\\...), as the POSIX layer maps it; on Windows a UNC path names a server's share");
    platform::Status status;
    EXPECT_TRUE(GetPathStatus(UncUnder("f.txt"), 'r', &status));
    EXPECT_EQ(status.mode & platform::kModeTypeMask, platform::kModeRegular);

    // As given "f.txt\" fails; the retry without the backslash finds the file.
    status = platform::Status{};
    EXPECT_FALSE(GetPathStatus(UncUnder("f.txt\\"), 'r', &status));
    EXPECT_EQ(status.mode & platform::kModeTypeMask, platform::kModeRegular);

    status.mode = 0xFFFF;
    EXPECT_FALSE(GetPathStatus(UncUnder("missing"), 'r', &status));
    EXPECT_EQ(status.mode, 0u);
}

TEST_F(PathStatusTest, IsDirectoryNeedsAReadableDirectory) {
    TABULON_POSIX_ONLY("a directory without read permission and symbolic links (mingw cannot create them under Wine)");
    fs::create_directory(m_dir / "locked");
    fs::permissions(m_dir / "locked", fs::perms::owner_write | fs::perms::owner_exec);
    fs::create_directory_symlink(m_dir / "d", m_dir / "link");
    struct Case {
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {"d", true},        {"d\\", true},      {"link", true},    {"f.txt", false},
        {"f.txt\\", false}, {"missing", false}, {"locked", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDirectory(Under(c.name)), c.expected) << c.name;
    }
    EXPECT_TRUE(IsDirectory(CZtString(m_dir.Path().string().c_str())));
    EXPECT_TRUE(IsDirectory(UncUnder("d")));
}

}  // namespace
