#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "files/zt_file.h"
#include "support/temp_dir.h"

using tabulon_test::TempDir;
using tabulon_test::WriteFile;

namespace {

CZtString Name(const std::string& path) {
    return CZtString(path.c_str());
}

TEST(ZtFilePosition, SizesLeaveTheFileAsTheyFoundIt) {
    TempDir dir;
    WriteFile(dir / "f", std::string(300, 'x'));
    CZtFile file{Name(dir / "f")};
    EXPECT_EQ(file.GetSize(), 300u);
    EXPECT_EQ(file.GetSize64(), 300u);
    EXPECT_FALSE(file.IsEmpty());
    EXPECT_EQ(file.m_handle, 0);  // opened for the question only

    ASSERT_TRUE(file.OpenRead());
    ASSERT_TRUE(file.Seek(100));
    EXPECT_EQ(file.GetSize(), 300u);
    EXPECT_EQ(file.Tell(), 100);
    EXPECT_EQ(file.GetSize64(), 300u);
    EXPECT_EQ(file.Tell64(), 100);

    CZtFile missing{Name(dir / "none")};
    EXPECT_EQ(missing.GetSize(), 0u);
    EXPECT_EQ(missing.GetSize64(), 0u);
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_EQ(missing.m_handle, 0);

    WriteFile(dir / "empty", "");
    CZtFile empty{Name(dir / "empty")};
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(ZtFilePosition, SeeksMoveAndClearTheEndFlag) {
    TempDir dir;
    WriteFile(dir / "f", "0123456789");
    CZtFile file{Name(dir / "f")};
    EXPECT_FALSE(file.Seek(1));  // closed
    EXPECT_FALSE(file.SeekFromEnd(-1));
    EXPECT_FALSE(file.Rewind());
    ASSERT_TRUE(file.OpenRead());

    char byte = 0;
    struct Case {
        const char* what;
        bool (*seek)(CZtFile&);
        int64_t position;
    };
    const Case cases[] = {
        {"Seek", [](CZtFile& f) { return f.Seek(7); }, 7},
        {"Seek64", [](CZtFile& f) { return f.Seek64(3); }, 3},
        {"SeekFromEnd", [](CZtFile& f) { return f.SeekFromEnd(-2); }, 8},
        {"SeekFromEnd64", [](CZtFile& f) { return f.SeekFromEnd64(-9); }, 1},
        {"Rewind", [](CZtFile& f) { return f.Rewind(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char rest[16];
        file.Read(rest, sizeof rest);  // reach the end: the flag is set
        ASSERT_TRUE(file.m_eof);
        EXPECT_TRUE(c.seek(file));
        EXPECT_FALSE(file.m_eof);
        EXPECT_EQ(file.Tell64(), c.position);
        ASSERT_EQ(file.Read(&byte, 1), 1);
        EXPECT_EQ(byte, '0' + c.position);
    }
}

TEST(ZtFilePosition, NegativePositionsAreReachedFromTheEnd) {
    TempDir dir;
    WriteFile(dir / "f", "0123456789");
    CZtFile file{Name(dir / "f")};
    ASSERT_TRUE(file.OpenRead());
    ASSERT_TRUE(file.Seek(4));
    // An unsigned position that reads as negative is reached as end + (position - end):
    // the same place, which a small file does not have.
    EXPECT_FALSE(file.Seek(0xFFFFFFF6u));
    EXPECT_FALSE(file.Seek64(0xFFFFFFFFFFFFFFF6ull));
    EXPECT_EQ(file.Tell(), 10);  // the failed seek leaves the position at the end
    // The seek from the end answers true whatever the platform made of it.
    EXPECT_TRUE(file.SeekFromEnd(-20));
}

TEST(ZtFilePosition, LockedRegionsCanBeUnlockedAndRelocked) {
    TempDir dir;
    WriteFile(dir / "f", std::string(64, 'x'));
    CZtFile first{Name(dir / "f")};
    CZtFile second{Name(dir / "f")};
    ASSERT_TRUE(first.OpenReadWrite());
    ASSERT_TRUE(second.OpenReadWrite());
    EXPECT_EQ(first.LockRegion(8, 16), 0);
    EXPECT_EQ(first.Tell(), 8);              // positioned at the region
    EXPECT_EQ(second.LockRegion(32, 8), 0);  // a region apart is free
    EXPECT_EQ(first.UnlockRegion(8, 16), 0);
    // Were the unlock lost, this would be refused (after the retries).
    EXPECT_EQ(second.LockRegion(8, 16), 0);
    EXPECT_EQ(second.UnlockRegion(8, 16), 0);
    EXPECT_EQ(first.LockRegion(-1, 4), -1);  // the seek fails
    EXPECT_EQ(first.Commit(), 0);
}

TEST(ZtFilePosition, BeyondTwoGigabytesOnlyThe64BitFormsAnswer) {
    TempDir dir;
    const uint64_t size = 3ull << 30;  // sparse: no disk space is used
    WriteFile(dir / "big", "");
    std::filesystem::resize_file(dir / "big", size);
    CZtFile file{Name(dir / "big")};
    EXPECT_EQ(file.GetSize64(), size);
    EXPECT_EQ(file.GetSize(), 0u);  // the 32-bit seek to the end fails
    EXPECT_STREQ(file.m_errorText.GetText(), std::strerror(EINVAL));
    EXPECT_FALSE(file.IsEmpty());
    ASSERT_TRUE(file.OpenRead());
    ASSERT_TRUE(file.Seek(100));
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_EQ(file.Tell(), 100);  // still put back
    ASSERT_TRUE(file.Seek64(size - 1));
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.GetSize64(), size);
    EXPECT_EQ(file.Tell64(), static_cast<int64_t>(size - 1));
}

// A refused lock is tried again once a second, ten times in all.
TEST(ZtFilePosition, ARefusedLockWaitsForTheHolder) {
    TempDir dir;
    WriteFile(dir / "f", std::string(64, 'x'));
    CZtFile holder{Name(dir / "f")};
    CZtFile waiter{Name(dir / "f")};
    ASSERT_TRUE(holder.OpenReadWrite());
    ASSERT_TRUE(waiter.OpenReadWrite());
    ASSERT_EQ(holder.LockRegion(0, 16), 0);
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        holder.UnlockRegion(0, 16);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waiter.LockRegion(8, 16), 0);  // granted once the holder lets go
    const auto waited = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_GE(waited, std::chrono::seconds(1));
    EXPECT_LT(waited, std::chrono::seconds(9));
}

TEST(ZtFilePosition, ALockStillRefusedAfterTenTriesFails) {
    TempDir dir;
    WriteFile(dir / "f", std::string(64, 'x'));
    CZtFile holder{Name(dir / "f")};
    CZtFile waiter{Name(dir / "f")};
    ASSERT_TRUE(holder.OpenReadWrite());
    ASSERT_TRUE(waiter.OpenReadWrite());
    ASSERT_EQ(holder.LockRegion(0, 16), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waiter.LockRegion(15, 1), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
}

}  // namespace
