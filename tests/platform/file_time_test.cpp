// File times: DOS date and time, local time, setting a file's times.
#include "platform/file_time.h"

#include <time.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/path_ops.h"
#include "support/portable.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tabulon_test::ScopedTimeZone;
using tabulon_test::TempDir;
using tabulon_test::ToU16;
using tabulon_test::WriteFile;

namespace {

// The file object's conversion: Unix seconds to a file time.
platform::FileTime FromUnix(int64_t seconds) {
    // Scales to ticks, then shifts to the file time's own epoch. Negative seconds work too: -1
    // gives kUnixEpochTicks - kTicksPerSecond.
    return platform::FileTime{seconds * platform::kTicksPerSecond + platform::kUnixEpochTicks};
}

TEST(FileTimeToDos, PacksDateAndTime) {
    struct Case {
        int64_t unix;
        uint16_t date;
        uint16_t time;
    };
    // The date word holds the year since 1980 from bit 9, the month from bit 5 and the day below;
    // the time word holds hours from bit 11, minutes from bit 5 and seconds halved. The last case
    // is 01:46:41, and 41 / 2 gives 20.
    const Case cases[] = {
        {315532800, 0x0021, 0x0000},  // 1980-01-01 00:00:00, the first DOS day
        {1709251199, (44 << 9) | (2 << 5) | 29,
         (23 << 11) | (59 << 5) | 29},              // 2024-02-29 23:59:59
        {951782400, (20 << 9) | (2 << 5) | 29, 0},  // 2000-02-29
        {4354819199, (127 << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29},  // 2107-12-31 23:59:59
        {1000000001, (21 << 9) | (9 << 5) | 9,
         (1 << 11) | (46 << 5) | 20},  // odd second rounds down
    };
    for (const Case& c : cases) {
        uint16_t date = 0, time = 0;
        ASSERT_TRUE(platform::FileTimeToDos(FromUnix(c.unix), &date, &time)) << c.unix;
        EXPECT_EQ(date, c.date) << c.unix;
        EXPECT_EQ(time, c.time) << c.unix;
    }
    // The year has seven bits, so 1980 + 127 = 2107 is the last one that fits. The first two
    // values are the seconds just before and just after the range, and -1 lies before 1970.
    for (int64_t outside : {int64_t{315532799}, int64_t{4354819200}, int64_t{-1}}) {
        uint16_t date = 7, time = 7;
        errno = 0;
        EXPECT_FALSE(platform::FileTimeToDos(FromUnix(outside), &date, &time)) << outside;
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST(FileTimeToLocal, UsesTheOffsetInForceAtTheInstant) {
    TABULON_POSIX_ONLY("sets TZ; Windows applies the system time zone's current bias (FileTimeToLocalFileTime), which TZ does not change");
    // Daylight time runs from the second Sunday of March to the first Sunday of November, so the
    // two cases need different offsets. A conversion that used today's offset for both would fail
    // one of them.
    ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    struct Case {
        int64_t unix;
        int64_t offsetSeconds;
    };
    const Case cases[] = {{1704067200, -5 * 3600},   // 2024-01-01, standard time
                          {1719792000, -4 * 3600}};  // 2024-07-01, daylight time
    for (const Case& c : cases) {
        platform::FileTime local;
        ASSERT_TRUE(platform::FileTimeToLocal(FromUnix(c.unix), &local));
        // Local time is again a tick count, moved by the offset: in January it is 18000 seconds
        // less than the UTC one.
        EXPECT_EQ(local.ticks - FromUnix(c.unix).ticks,
                  c.offsetSeconds * platform::kTicksPerSecond);
    }
}

TEST(SetFileTimes, SetsWhatIsGivenAndLeavesTheRest) {
    TempDir dir;
    WriteFile(dir / "f", "x");
    fs::permissions(dir / "f", fs::perms::owner_read);  // read-only files take times too
    std::u16string path = ToU16(dir / "f");
    platform::Status before, after;
    // Kept for comparison, because the next call passes null for the access time and must leave it
    // alone.
    ASSERT_TRUE(platform::PathStatus(path.c_str(), &before));

    const platform::FileTime written = FromUnix(1000000000);
    ASSERT_TRUE(platform::SetFileTimes(path.c_str(), nullptr, &written));
    ASSERT_TRUE(platform::PathStatus(path.c_str(), &after));
    EXPECT_EQ(after.lastWrite.ticks, written.ticks);
    EXPECT_EQ(after.lastAccess.ticks, before.lastAccess.ticks);
    // Reads the time through the standard library as well, so an epoch error shared by
    // SetFileTimes and PathStatus would still show.
    auto seen = std::chrono::file_clock::to_sys(fs::last_write_time(dir / "f"));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(seen.time_since_epoch()).count(),
              1000000000);

    // Unix time -1 (an instant before 1970) and a sub-second part survive.
    const platform::FileTime early{FromUnix(-1).ticks + 1234567};
    ASSERT_TRUE(platform::SetFileTimes(path.c_str(), &early, &early));
    ASSERT_TRUE(platform::PathStatus(path.c_str(), &after));
    // Compared tick for tick: dropping the fraction or rounding the negative time to a whole
    // second would fail here.
    EXPECT_EQ(after.lastWrite.ticks, early.ticks);
    EXPECT_EQ(after.lastAccess.ticks, early.ticks);

    errno = 0;
    EXPECT_FALSE(platform::SetFileTimes(ToU16(dir / "missing").c_str(), &early, &early));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
