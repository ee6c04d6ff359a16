// Lock marks: held while their owner lives, claimable once it has ended,
// never claimed when they are of another kind or in use, and the same-file
// check they rest on.
#include "platform/lock_marks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/descriptors.h"
#include "support/portable.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tabulon_test::ReadFile;
using tabulon_test::TempDir;
using tabulon_test::ToU16;
using tabulon_test::WriteFile;

namespace {

constexpr const char* kKind = "test owner 1\n";

TEST(LockMarks, AHeldMarkIsNeitherClaimedNorCreatedAgainAndGoesOnRelease) {
    TempDir dir;
    const std::u16string path = ToU16(dir / "thing.lock");
    platform::LockMark owner;
    ASSERT_TRUE(owner.Create(path.c_str(), kKind));
    EXPECT_TRUE(owner.IsHeld());
    EXPECT_EQ(ReadFile(dir / "thing.lock"), kKind);

    // Locks belong to the open file, so a second object of this process is
    // refused as another process would be.
    platform::LockMark other;
    EXPECT_FALSE(other.ClaimAbandoned(path.c_str(), kKind));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(other.Create(path.c_str(), kKind));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(other.IsHeld());

    owner.Release();
    EXPECT_FALSE(owner.IsHeld());
    EXPECT_FALSE(fs::exists(dir / "thing.lock"));
    EXPECT_FALSE(other.ClaimAbandoned(path.c_str(), kKind));
    EXPECT_EQ(errno, ENOENT);
}

// What a killed owner leaves is a mark of its kind whose lock nobody holds.
TEST(LockMarks, AnAbandonedMarkOfTheKindIsTakenOverAndNothingElseIs) {
    TempDir dir;
    const std::u16string path = ToU16(dir / "thing.lock");
    WriteFile(dir / "thing.lock", kKind);
    {
        platform::LockMark claimer;
        ASSERT_TRUE(claimer.ClaimAbandoned(path.c_str(), kKind));
        // While claimed, it is in use for everyone else.
        platform::LockMark late;
        EXPECT_FALSE(late.ClaimAbandoned(path.c_str(), kKind));
        EXPECT_EQ(errno, EBUSY);
    }  // released by the destructor
    EXPECT_FALSE(fs::exists(dir / "thing.lock"));

    // Create takes an abandoned mark over instead of failing.
    WriteFile(dir / "thing.lock", kKind);
    platform::LockMark creator;
    EXPECT_TRUE(creator.Create(path.c_str(), kKind));
    creator.Release();

    // Files of the same name but not of this kind stay as they are.
    for (const std::string text : {"", "test owner 1", "test owner 1\nmore", "other kind\n"}) {
        SCOPED_TRACE(text);
        WriteFile(dir / "thing.lock", text);
        platform::LockMark claimer;
        EXPECT_FALSE(claimer.ClaimAbandoned(path.c_str(), kKind));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_FALSE(claimer.Create(path.c_str(), kKind));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(ReadFile(dir / "thing.lock"), text);
    }
}

TEST(LockMarks, IsSameFileTellsTheOpenFileFromOneInItsPlace) {
    TempDir dir;
    WriteFile(dir / "a", "1");
    const std::u16string path = ToU16(dir / "a");
    const int fd = platform::Open(path.c_str(), platform::kOpenReadOnly, platform::kShareDenyNone,
                                  platform::kPermissionRead);
    ASSERT_GE(fd, 3);
    EXPECT_TRUE(platform::IsSameFile(fd, path.c_str()));
    EXPECT_FALSE(platform::IsSameFile(fd, ToU16(dir / "b").c_str()));
    EXPECT_EQ(errno, ENOENT);
    WriteFile(dir / "b", "1");
    EXPECT_FALSE(platform::IsSameFile(fd, ToU16(dir / "b").c_str()));
    ASSERT_TRUE(platform::Close(fd));

    if (!tabulon_test::kWindows) {
        // POSIX lets an open file be replaced under its name.
        const int held = platform::Open(path.c_str(), platform::kOpenReadOnly,
                                        platform::kShareDenyNone, platform::kPermissionRead);
        ASSERT_GE(held, 3);
        fs::remove(dir / "a");
        WriteFile(dir / "a", "1");
        EXPECT_FALSE(platform::IsSameFile(held, path.c_str()));
        platform::Close(held);
    }
}

}  // namespace
