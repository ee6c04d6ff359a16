// The fault hook fails exactly the armed call of an operation.
#include "platform/fault_injection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/descriptors.h"
#include "platform/path_ops.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tabulon_test::TempDir;
using tabulon_test::ToU16;
using tabulon_test::WriteFile;

namespace {

// Runs write, rename, directory creation and open through a table of closures while a fault is
// armed for one numbered call of the operation under test. All but the write closure build their
// file names from the call number, so the runs do not collide. The write closure uses g_fd
// instead, which the test opens before the first run and closes after the last. A second test
// checks that arming, disarming and calling one operation leaves another's fault in place.
struct Case {
    const char* what;
    platform::FaultOperation operation;
    // Runs the operation for the i-th time (1-based) inside `dir`; true on success.
    std::function<bool(const TempDir& dir, int i)> run;
};

// The lambdas in kCases are built at namespace scope and cannot capture a descriptor that a test
// opens later, so the write entry reads it from here.
int g_fd = -1;

const Case kCases[] = {
    {"write", platform::FaultOperation::kWrite,
     [](const TempDir&, int) { return platform::Write(g_fd, "ab", 2) == 2; }},
    {"rename", platform::FaultOperation::kRename,
     [](const TempDir& dir, int i) {
         WriteFile(dir / ("r" + std::to_string(i)), "");
         return platform::RenamePath(ToU16(dir / ("r" + std::to_string(i))).c_str(),
                                     ToU16(dir / ("m" + std::to_string(i))).c_str());
     }},
    {"mkdir", platform::FaultOperation::kMakeDirectory,
     [](const TempDir& dir, int i) {
         // Odd runs use MakeDir and even ones MakePrivateDir, so run 3 fails only if run 2 was
         // counted too. Counting MakeDir alone would move the failure to run 5.
         std::u16string path = ToU16(dir / ("d" + std::to_string(i)));
         // Both kinds of directory creation count.
         return i % 2 ? platform::MakeDir(path.c_str()) : platform::MakePrivateDir(path.c_str());
     }},
    {"open", platform::FaultOperation::kOpen,
     [](const TempDir& dir, int i) {
         std::u16string path = ToU16(dir / ("o" + std::to_string(i)));
         int fd = platform::Open(path.c_str(), platform::kOpenWriteOnly | platform::kOpenCreate,
                                 platform::kShareDenyNone, 0x180);
         // When the open fails, && skips Close, so errno stays as Open left it.
         return fd >= 3 && platform::Close(fd);
     }},
};

TEST(FaultInjection, FailsOnlyTheNthCallWithTheArmedError) {
    for (const Case& c : kCases) {
        TempDir dir;
        // Opened before the fault is armed: in the open case this would otherwise be call 1, and
        // run 2 would fail.
        g_fd = platform::Open(ToU16(dir / "w").c_str(),
                              platform::kOpenWriteOnly | platform::kOpenCreate,
                              platform::kShareDenyNone, 0x180);
        ASSERT_GE(g_fd, 3);
        {
            platform::ScopedFault fault(c.operation, 3, ENOSPC);
            // Four of the five runs succeed, so the write case leaves 4 * 2 = 8 bytes.
            for (int i = 1; i <= 5; ++i) {
                errno = 0;
                bool ok = c.run(dir, i);
                EXPECT_EQ(ok, i != 3) << c.what << " call " << i;
                if (i == 3) {
                    EXPECT_EQ(errno, ENOSPC) << c.what;
                }
            }
        }
        // The failed call did nothing.
        EXPECT_EQ(fs::file_size(dir / "w"),
                  c.operation == platform::FaultOperation::kWrite ? 8u : 0u);
        EXPECT_EQ(fs::exists(dir / "m3") || fs::exists(dir / "d3") || fs::exists(dir / "o3"), false)
            << c.what;
        EXPECT_TRUE(c.run(dir, 6)) << c.what << ": disarmed after the scope";
        EXPECT_TRUE(platform::Close(g_fd));
    }
}

TEST(FaultInjection, ArmingWithZeroDisarmsAndOperationsAreSeparate) {
    TempDir dir;
    platform::ScopedFault fault(platform::FaultOperation::kRename, 1, EIO);
    platform::InjectFault(platform::FaultOperation::kMakeDirectory, 1, EIO);
    platform::InjectFault(platform::FaultOperation::kMakeDirectory, 0, EIO);
    EXPECT_TRUE(platform::MakeDir(ToU16(dir / "a").c_str()));
    errno = 0;
    // Still fails although MakeDir was armed, disarmed and called in between.
    EXPECT_FALSE(platform::RenamePath(ToU16(dir / "a").c_str(), ToU16(dir / "b").c_str()));
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(fs::is_directory(dir / "a"));
}

}  // namespace
