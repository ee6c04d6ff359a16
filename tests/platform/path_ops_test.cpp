// Path operations: what the system relies on from Windows must hold here too,
// also when the tests run as root.
#include "platform/path_ops.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include "platform/posix/cross_device_move.h"
#include "platform/posix/rename_fallback.h"
#endif
#include "platform/error_kinds.h"
#include "support/other_volume.h"
#include "support/portable.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tabulon_test::ReadFile;
using tabulon_test::TempDir;
using tabulon_test::ToU16;
using tabulon_test::WriteFile;

namespace {

std::u16string U16(const std::string& path) {
    return ToU16(path);
}

enum class Kind { kFile, kEmptyDir, kFullDir };

void Make(const std::string& path, Kind kind, const std::string& content) {
    if (kind == Kind::kFile) {
        WriteFile(path, content);
        return;
    }
    fs::create_directory(path);
    if (kind == Kind::kFullDir) {
        WriteFile(path + "/inside", content);
    }
}

std::string Content(const std::string& path, Kind kind) {
    return kind == Kind::kFile      ? ReadFile(path)
           : kind == Kind::kFullDir ? ReadFile(path + "/inside")
                                    : "";
}

struct RenameCase {
    Kind source;
    Kind target;
};

// Both the real rename and the fallback used where the file system refuses
// RENAME_NOREPLACE must refuse every existing target, keeping both sides.
class RenameRefusal : public ::testing::TestWithParam<RenameCase> {};

TEST_P(RenameRefusal, ExistingTargetIsNeverReplaced) {
    using Rename = bool (*)(const std::string&, const std::string&);
    const Rename viaPlatform = [](const std::string& a, const std::string& b) {
        return platform::RenamePath(U16(a).c_str(), U16(b).c_str());
    };
#if defined(_WIN32)
    // Windows: _wrename never replaces; there is no fallback to test.
    for (Rename rename : {viaPlatform}) {
#else
    for (Rename rename : {viaPlatform, &platform::posix::RenameWithoutReplace}) {
#endif
        TempDir dir;
        std::string from = dir / "from", to = dir / "to";
        Make(from, GetParam().source, "source");
        Make(to, GetParam().target, "target");
        errno = 0;
        EXPECT_FALSE(rename(from, to));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(Content(from, GetParam().source),
                  GetParam().source == Kind::kEmptyDir ? "" : "source");
        EXPECT_EQ(Content(to, GetParam().target),
                  GetParam().target == Kind::kEmptyDir ? "" : "target");
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, RenameRefusal,
                         ::testing::Values(RenameCase{Kind::kFile, Kind::kFile},
                                           RenameCase{Kind::kFile, Kind::kEmptyDir},
                                           RenameCase{Kind::kEmptyDir, Kind::kEmptyDir},
                                           RenameCase{Kind::kFullDir, Kind::kEmptyDir},
                                           RenameCase{Kind::kEmptyDir, Kind::kFullDir},
                                           RenameCase{Kind::kFullDir, Kind::kFile}));

TEST(RenamePath, MovesFilesAndDirectoriesToAFreeName) {
#if defined(_WIN32)
    for (bool fallback : {false}) {
#else
    for (bool fallback : {false, true}) {
#endif
        TempDir dir;
        WriteFile(dir / "a.txt", "payload");
        fs::create_directory(dir / "d");
        WriteFile(dir / "d/in", "x");
        auto rename = [&](const std::string& a, const std::string& b) {
#if defined(_WIN32)
            (void)fallback;
            return platform::RenamePath(U16(a).c_str(), U16(b).c_str());
#else
            return fallback ? platform::posix::RenameWithoutReplace(a, b)
                            : platform::RenamePath(U16(a).c_str(), U16(b).c_str());
#endif
        };
        ASSERT_TRUE(rename(dir / "a.txt", dir / "b.txt"));
        ASSERT_TRUE(rename(dir / "d", dir / "e"));
        EXPECT_FALSE(fs::exists(dir / "a.txt"));
        EXPECT_EQ(ReadFile(dir / "b.txt"), "payload");
        EXPECT_FALSE(fs::exists(dir / "d"));
        EXPECT_EQ(ReadFile(dir / "e/in"), "x");
        errno = 0;
        EXPECT_FALSE(rename(dir / "missing", dir / "other"));
        EXPECT_EQ(errno, ENOENT);
        EXPECT_FALSE(fs::exists(dir / "other"));
    }
}

TEST(UnlinkFile, RefusesReadOnlyFilesAndDirectories) {
    TempDir dir;
    WriteFile(dir / "ro", "keep");
    fs::permissions(dir / "ro",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(dir / "sub");
    struct Case {
        std::string name;
        int error;
    };
    for (const Case& c : {Case{"ro", EACCES}, Case{"sub", EACCES}, Case{"missing", ENOENT}}) {
        errno = 0;
        EXPECT_FALSE(platform::UnlinkFile(U16(dir / c.name).c_str())) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
    EXPECT_EQ(ReadFile(dir / "ro"), "keep");
    EXPECT_TRUE(fs::is_directory(dir / "sub"));

    // The read-only attribute switched off again allows the deletion.
    ASSERT_TRUE(platform::ChangeMode(U16(dir / "ro").c_str(), 0x180));
    EXPECT_TRUE(platform::UnlinkFile(U16(dir / "ro").c_str()));
    EXPECT_FALSE(fs::exists(dir / "ro"));
}

TEST(UnlinkFile, RemovesASymbolicLinkNotItsTarget) {
    TABULON_POSIX_ONLY(
        "creates a symbolic link with std::filesystem, not implemented by mingw under Wine");
    TempDir dir;
    WriteFile(dir / "target", "t");
    fs::permissions(dir / "target", fs::perms::owner_read);
    fs::create_symlink(dir / "target", dir / "link");
    EXPECT_TRUE(platform::UnlinkFile(U16(dir / "link").c_str()));
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(ReadFile(dir / "target"), "t");
}

TEST(IsLink, AnswersForTheLinkItselfWithOrWithoutAFinalSeparator) {
    TABULON_POSIX_ONLY(
        "creates symbolic links with std::filesystem, not implemented by mingw under Wine");
    TempDir dir;
    fs::create_directory(dir / "d");
    WriteFile(dir / "f", "f");
    fs::create_directory_symlink(dir / "d", dir / "dir-link");
    fs::create_symlink(dir / "f", dir / "file-link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    for (const char* link : {"dir-link", "dir-link\\", "dir-link/", "file-link", "dangling"}) {
        EXPECT_TRUE(platform::IsLink(U16(dir / link).c_str())) << link;
    }
    struct Case {
        const char* name;
        int error;
    };
    for (const Case& c :
         {Case{"d", EINVAL}, Case{"d\\", EINVAL}, Case{"f", EINVAL}, Case{"missing", ENOENT}}) {
        errno = 0;
        EXPECT_FALSE(platform::IsLink(U16(dir / c.name).c_str())) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
}

// To another volume a file is copied and its source removed, while a
// directory is refused in the one way callers recognise (they copy it
// themselves), with both left where they were. Windows refuses the directory
// with access denied, which must not pass for a name that is taken.
TEST(RenamePath, AcrossVolumesMovesAFileAndRefusesADirectoryAsAnotherDevice) {
    TempDir dir;
    const tabulon_test::OtherVolume other = tabulon_test::FindOtherVolume(dir.Path());
    if (other.root.empty()) {
        GTEST_SKIP() << other.whyNot;
    }
    const fs::path there = tabulon_test::MakeUniqueDirectory(other.root, "tabulon-rename-");
    ASSERT_FALSE(there.empty());
    WriteFile(dir / "a.txt", "payload");
    fs::create_directory(dir / "d");
    WriteFile(dir / "d/in", "x");

    EXPECT_TRUE(
        platform::RenamePath(U16(dir / "a.txt").c_str(), U16((there / "a.txt").string()).c_str()));
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    EXPECT_EQ(ReadFile(there / "a.txt"), "payload");

    errno = 0;
    EXPECT_FALSE(platform::RenamePath(U16(dir / "d").c_str(), U16((there / "d").string()).c_str()));
    EXPECT_TRUE(platform::IsOtherDeviceError(errno)) << "errno " << errno;
    EXPECT_FALSE(platform::IsNameTakenError(errno));
    EXPECT_EQ(ReadFile(dir / "d/in"), "x");
    EXPECT_FALSE(fs::exists(there / "d"));
    std::error_code ec;
    fs::remove_all(there, ec);
}

// The copy behind a move to another file system opens its source; a FIFO
// without a writer must be refused at once, not waited on, and stay.
#if !defined(_WIN32)
TEST(MoveFileAcrossDevices, RefusesAFifoWithoutWaitingAndLeavesIt) {
    TempDir dir;
    const fs::path fifo = dir.Path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 50 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        while (!done) {
            const int other = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (other >= 0) {
                close(other);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    const bool moved = platform::posix::MoveFileAcrossDevices(fifo, (dir.Path() / "copy").string());
    const int error = errno;
    done = true;
    watchdog.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "it waited";
    EXPECT_FALSE(moved);
    EXPECT_EQ(error, EXDEV);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Path() / "copy")));
}
#else
TEST(MoveFileAcrossDevices, RefusesAFifoWithoutWaitingAndLeavesIt) {
    TABULON_POSIX_ONLY(
        "the copy behind a move across file systems is POSIX's; Windows' _wrename moves files "
        "itself");
}
#endif

TEST(PathAccess, AnswersFromTheOwnerBits) {
    TABULON_POSIX_ONLY(
        "takes the read permission away; on Windows reading cannot be refused through the runtime, "
        "_waccess answers from the read-only attribute");
    TempDir dir;
    struct Case {
        fs::perms perms;
        bool read;
        bool write;
    };
    const Case cases[] = {
        {fs::perms::owner_read | fs::perms::owner_write, true, true},
        {fs::perms::owner_read | fs::perms::group_write | fs::perms::others_write, true, false},
        {fs::perms::owner_write | fs::perms::others_read, false, true},
        {fs::perms::none, false, false},
    };
    std::u16string path = U16(dir / "f");
    WriteFile(dir / "f", "");
    for (const Case& c : cases) {
        fs::permissions(dir / "f", c.perms);
        EXPECT_TRUE(platform::PathAccess(path.c_str(), platform::kAccessExists));
        errno = 0;
        EXPECT_EQ(platform::PathAccess(path.c_str(), platform::kAccessRead), c.read);
        EXPECT_EQ(platform::PathAccess(path.c_str(), platform::kAccessWrite), c.write);
        EXPECT_EQ(platform::PathAccess(path.c_str(), platform::kAccessReadWrite),
                  c.read && c.write);
        EXPECT_EQ(errno, c.read && c.write ? 0 : EACCES);
    }
    errno = 0;
    EXPECT_FALSE(platform::PathAccess(U16(dir / "missing").c_str(), platform::kAccessExists));
    EXPECT_EQ(errno, ENOENT);
}

TEST(ChangeMode, SwitchesTheReadOnlyState) {
    TempDir dir;
    WriteFile(dir / "f", "");
    fs::permissions(dir / "f", fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_write | fs::perms::others_write);
    std::u16string path = U16(dir / "f");
    // Windows reports the read-only attribute for everyone: 0444 and 0666.
    using P = fs::perms;
    const P readOnly =
        tabulon_test::kWindows ? P::owner_read | P::group_read | P::others_read : P::owner_read;
    const P writable = tabulon_test::kWindows
                           ? readOnly | P::owner_write | P::group_write | P::others_write
                           : P::owner_read | P::owner_write;
    ASSERT_TRUE(platform::ChangeMode(path.c_str(), 0x100));
    EXPECT_EQ(fs::status(dir / "f").permissions(), readOnly);
    EXPECT_FALSE(platform::PathAccess(path.c_str(), platform::kAccessWrite));
    ASSERT_TRUE(platform::ChangeMode(path.c_str(), 0x180));
    EXPECT_EQ(fs::status(dir / "f").permissions(), writable);
    EXPECT_FALSE(platform::ChangeMode(U16(dir / "missing").c_str(), 0x180));
}

TEST(Directories, MakeAndRemove) {
    TempDir dir;
    std::u16string a = U16(dir / "a"), nested = U16(dir / "x/y");
    ASSERT_TRUE(platform::MakeDir(a.c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "a"));
    struct Case {
        std::u16string path;
        int error;
    };
    for (const Case& c : {Case{a, EEXIST}, Case{nested, ENOENT}}) {
        errno = 0;
        EXPECT_FALSE(platform::MakeDir(c.path.c_str()));
        EXPECT_EQ(errno, c.error);
    }
    WriteFile(dir / "a/f", "");
    errno = 0;
    EXPECT_FALSE(platform::RemoveDir(a.c_str()));
    EXPECT_EQ(errno, ENOTEMPTY);
    fs::remove(dir / "a/f");
    EXPECT_TRUE(platform::RemoveDir(a.c_str()));
    EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(Directories, PrivateDirectoryIsTheUsersAlone) {
    TABULON_POSIX_ONLY(
        "mode 0700; on Windows the staging directory is private through the access list it "
        "inherits from the user's temporary directory, which Wine does not keep");
    TempDir dir;
    ASSERT_TRUE(platform::MakePrivateDir(U16(dir / "staging").c_str()));
    EXPECT_EQ(fs::status(dir / "staging").permissions(), fs::perms::owner_all);
}

TEST(PathStatus, ReportsKindSizeAndTime) {
    TempDir dir;
    WriteFile(dir / "f", "12345");
    fs::create_directory(dir / "d");
    platform::Status file, directory;
    ASSERT_TRUE(platform::PathStatus(U16(dir / "f").c_str(), &file));
    ASSERT_TRUE(platform::PathStatus(U16(dir / "d").c_str(), &directory));
    EXPECT_EQ(file.mode & platform::kModeTypeMask, platform::kModeRegular);
    EXPECT_EQ(directory.mode & platform::kModeTypeMask, platform::kModeDirectory);
    EXPECT_EQ(file.size, 5);
    auto written = std::chrono::file_clock::to_sys(fs::last_write_time(dir / "f"));
    int64_t unixTicks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count() /
        100;
#if defined(_WIN32)
    // The runtime's std::filesystem (_wstat64) has whole seconds; PathStatus
    // the file system's 100 ns.
    EXPECT_EQ(file.lastWrite.ticks / platform::kTicksPerSecond,
              (platform::kUnixEpochTicks + unixTicks) / platform::kTicksPerSecond);
#else
    EXPECT_EQ(file.lastWrite.ticks, platform::kUnixEpochTicks + unixTicks);
#endif
    errno = 0;
    EXPECT_FALSE(platform::PathStatus(U16(dir / "missing").c_str(), &file));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
