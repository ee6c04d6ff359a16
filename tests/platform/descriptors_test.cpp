// Descriptors: never 0, 1 or 2, close-on-exec, creation permissions, the open
// flags the file object uses, positions and byte-range locks.
#include "platform/descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/portable.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tabulon_test::ReadFile;
using tabulon_test::ScopedUmask;
using tabulon_test::TempDir;
using tabulon_test::ToU16;
using tabulon_test::WriteFile;

namespace {

// Truncation is part of the set, so a test that reuses a name, as the temporary-file test does
// with "t", starts from an empty file.
constexpr uint32_t kCreateReadWrite = platform::kOpenReadWrite | platform::kOpenCreate |
                                      platform::kOpenTruncate | platform::kOpenBinary;

// Denies nothing to other opens, so the lock test can hold two descriptors on one file; the
// sharing test needs other modes and calls platform::Open itself. A refusal comes back as -1 with
// errno as the open left it, which the callers compare.
int OpenPath(const std::string& path, uint32_t flags, int permission = 0x180) {
    return platform::Open(ToU16(path).c_str(), flags, platform::kShareDenyNone, permission);
}

TEST(Descriptors, NeverStandardStreamsAndAlwaysCloseOnExec) {
    TempDir dir;
    WriteFile(dir / "f", "x");
#if defined(_WIN32)
    // Windows: descriptors above the standard streams, opened _O_NOINHERIT
    // (the counterpart of close-on-exec). The closed-streams half needs fork.
    for (int i = 0; i < 3; ++i) {
        int fd = OpenPath(dir / "f", platform::kOpenReadOnly);
        ASSERT_GE(fd, 3);
        DWORD flags = 0;
        ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &flags));
        EXPECT_FALSE(flags & HANDLE_FLAG_INHERIT);
        EXPECT_TRUE(platform::Close(fd));
    }
#else
    // In a child, so closing the standard streams cannot disturb the test run.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status alone, because a failed gtest expectation here
    // would be recorded in the child's copy of the test state and lost to the parent.
    if (child == 0) {
        close(0);
        close(1);
        close(2);
        int status = 0;
        // The descriptors stay open on purpose. The system hands out the lowest free number, so
        // with the standard streams closed three plain opens would get 0, 1 and 2 in turn. A
        // failed open gives -1, which the test for less than 3 catches before fcntl sees it.
        for (int i = 0; i < 3; ++i) {
            int fd = OpenPath(dir / "f", platform::kOpenReadOnly);
            if (fd < 3 || !(fcntl(fd, F_GETFD) & FD_CLOEXEC)) {
                status = 1;
            }
        }
        // Leaves without running destructors or flushing stdio buffers copied from the parent, so
        // the TempDir object is destroyed in the parent only.
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit; a child killed by a signal must fail
    // here first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // And with the standard streams open: still close-on-exec.
    int fd = OpenPath(dir / "f", platform::kOpenReadOnly);
    ASSERT_GE(fd, 3);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(platform::Close(fd));
#endif
}

TEST(Descriptors, CreatedFilesGetReadWriteOrReadOnlyUnderTheUmask) {
    TempDir dir;
    // Fixes the mask so that the expected permissions do not depend on the environment of the test
    // run.
    ScopedUmask mask(022);
    int rw = OpenPath(dir / "rw", kCreateReadWrite,
                      platform::kPermissionRead | platform::kPermissionWrite);
    // The permission applies to later opens of the file. This descriptor creates it and is still
    // opened for reading and writing, so the open must succeed.
    int ro = OpenPath(dir / "ro", kCreateReadWrite, platform::kPermissionRead);
    ASSERT_GE(rw, 3);
    ASSERT_GE(ro, 3);
    EXPECT_TRUE(platform::Close(rw));
    EXPECT_TRUE(platform::Close(ro));
    using P = fs::perms;
#if defined(_WIN32)
    // Windows: read-write or read-only for everyone (the read-only attribute).
    EXPECT_EQ(fs::status(dir / "rw").permissions(), P::owner_read | P::owner_write | P::group_read |
                                                        P::group_write | P::others_read |
                                                        P::others_write);
#else
    // Read-write for everyone is 0666, and the mask 022 takes the write bits of group and others:
    // 0644. The read-only file starts at 0444, where the mask has nothing to remove.
    EXPECT_EQ(fs::status(dir / "rw").permissions(),
              P::owner_read | P::owner_write | P::group_read | P::others_read);
#endif
    EXPECT_EQ(fs::status(dir / "ro").permissions(), P::owner_read | P::group_read | P::others_read);
}

TEST(Descriptors, OpenFlagsShapeTheFile) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::string expected;  // content after writing "new"
    };
    // Each case starts from "oldold". Without truncation the write begins at position 0 and
    // replaces three bytes, giving "newold"; appending moves it to the end.
    const Case cases[] = {
        {"truncate", platform::kOpenWriteOnly | platform::kOpenCreate | platform::kOpenTruncate,
         "new"},
        {"keep", platform::kOpenWriteOnly | platform::kOpenCreate, "newold"},
        {"append", platform::kOpenWriteOnly | platform::kOpenAppend, "oldoldnew"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "f", "oldold");
        int fd = OpenPath(dir / "f", c.flags);
        ASSERT_GE(fd, 3) << c.what;
        EXPECT_EQ(platform::Write(fd, "new", 3), 3) << c.what;
        EXPECT_TRUE(platform::Close(fd));
        EXPECT_EQ(ReadFile(dir / "f"), c.expected) << c.what;
    }
}

TEST(Descriptors, RefusedOpens) {
    TempDir dir;
    WriteFile(dir / "exists", "");
    fs::create_directory(dir / "sub");
    struct Case {
        std::string path;
        uint32_t flags;
        int error;
    };
    // On POSIX a plain read-only open of a directory succeeds and a writing one fails with EISDIR,
    // so EACCES for both has to come from platform::Open. The device is refused in both directions
    // although the system would open it.
    const Case cases[] = {
        {dir / "missing", platform::kOpenReadOnly, ENOENT},
        {dir / "exists",
         platform::kOpenWriteOnly | platform::kOpenCreate | platform::kOpenExclusive, EEXIST},
        {dir / "sub", platform::kOpenReadOnly, EACCES},
        {dir / "sub", platform::kOpenWriteOnly | platform::kOpenCreate, EACCES},
        {"/dev/null", platform::kOpenReadOnly, ENODEV},
        {"/dev/null", platform::kOpenWriteOnly, ENODEV},
    };
    for (const Case& c : cases) {
        // Cleared so that an error left by an earlier case cannot pass for this one.
        errno = 0;
        EXPECT_EQ(OpenPath(c.path, c.flags), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
    errno = 0;
    EXPECT_EQ(platform::Open(nullptr, platform::kOpenReadOnly, platform::kShareDenyNone, 0x180),
              -1);
    EXPECT_EQ(errno, EINVAL);
}

#if !defined(_WIN32)
// A FIFO without a writer (or reader) would hold a plain open for ever; a
// socket cannot be opened at all. Both are refused at once. A watchdog lets a
// waiting open through, so that a regression fails instead of hanging.
TEST(Descriptors, FifosAndSocketsAreRefusedWithoutWaiting) {
    TempDir dir;
    const fs::path fifo = dir.Path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socketPath = dir.Path() / "socket";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array and strcpy does not check its size. Strictly less leaves
    // room for the terminating zero; a long temporary directory fails here instead of overrunning
    // the array.
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // A reading or a writing open of a FIFO waits for the other end in a plain open. The last set
    // checks that asking for creation and truncation does not get round the refusal.
    const uint32_t flagSets[] = {platform::kOpenReadOnly, platform::kOpenWriteOnly,
                                 platform::kOpenReadWrite, kCreateReadWrite};
    for (const fs::path& path : {fifo, socketPath}) {
        for (uint32_t flags : flagSets) {
            SCOPED_TRACE(testing::Message() << path << " flags " << flags);
            std::atomic<bool> done{false};
            std::thread watchdog([&] {
                // Gives the open 50 waits of 100 ms, about 5 seconds, before stepping in. That is
                // longer than the 4 seconds allowed below, so an open that had to be released
                // still fails the test. Normally the loop ends at the first look after done is
                // set.
                for (int i = 0; i < 50 && !done; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                while (!done) {  // release an open that waits for the other end
                    // Opening both ends without waiting gives a blocked reader or writer its
                    // partner. The loop repeats this until the open has returned.
                    const int other = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
                    if (other >= 0) {
                        close(other);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
            const auto start = std::chrono::steady_clock::now();
            errno = 0;
            const int fd = OpenPath(path, flags);
            // Saved at once, since joining the thread and the calls after it may change errno.
            const int error = errno;
            // Must come before the join: the watchdog leaves its second loop only when it sees
            // this flag.
            done = true;
            watchdog.join();
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4))
                << "the open waited";
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error, ENODEV);
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    close(listener);
    // A regular file opened the same way reads and writes normally, blocking
    // as usual (the non-blocking open is no lasting mode).
    WriteFile(dir / "plain", "abc");
    const int fd = OpenPath(dir / "plain", platform::kOpenReadOnly);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    platform::Close(fd);
}
#else
TEST(Descriptors, FifosAndSocketsAreRefusedWithoutWaiting) {
    TABULON_POSIX_ONLY("FIFOs and UNIX sockets; on Windows pipes and devices are refused by name (tested there)");
}
#endif

TEST(Descriptors, WindowsReservedNamesAndPipesAreRefused) {
    TABULON_WINDOWS_ONLY("reserved device names and the pipe namespace are Windows paths "
                         "(POSIX refuses devices, FIFOs and sockets by their type)");
    TempDir dir;
    for (const std::string& path :
         {std::string("NUL"), std::string("con"), std::string("CONOUT$"), dir / "COM1.txt",
          dir / "nul", dir / "lpt9 .log", std::string("\\\\.\\pipe\\tabulon-none")}) {
        errno = 0;
        EXPECT_EQ(OpenPath(path, platform::kOpenReadOnly), -1) << path;
        EXPECT_EQ(errno, ENODEV) << path;
    }
    // Names that only look like devices are ordinary files.
    WriteFile(dir / "console.txt", "c");
    // Starts with the reserved "con", but the whole name before the extension is "console", so
    // only a full match may count as a device.
    int fd = OpenPath(dir / "console.txt", platform::kOpenReadOnly);
    EXPECT_GE(fd, 3);
    EXPECT_TRUE(platform::Close(fd));
}

TEST(Descriptors, WindowsSharingModesAreEnforced) {
    TABULON_WINDOWS_ONLY("POSIX has no share-deny opens: the sharing modes are accepted and ignored");
    TempDir dir;
    WriteFile(dir / "f", "x");
    const std::u16string path = ToU16(dir / "f");
    // The first descriptor forbids writing to others for as long as it is open.
    int reader = platform::Open(path.c_str(), platform::kOpenReadOnly, platform::kShareDenyWrite, 0x180);
    ASSERT_GE(reader, 3);
    errno = 0;
    // This open denies nothing itself; it fails because of what the reader already holds.
    EXPECT_EQ(platform::Open(path.c_str(), platform::kOpenWriteOnly, platform::kShareDenyNone, 0x180), -1);
    EXPECT_EQ(errno, EACCES);
    // Only writing was denied, so a second reader gets in while the first is still open.
    int second = platform::Open(path.c_str(), platform::kOpenReadOnly, platform::kShareDenyNone, 0x180);
    EXPECT_GE(second, 3);
    EXPECT_TRUE(platform::Close(second));
    EXPECT_TRUE(platform::Close(reader));
}

TEST(Descriptors, TemporaryFileGoesAtCloseUnlessRenamedAway) {
    TempDir dir;
    int fd = OpenPath(dir / "t", kCreateReadWrite | platform::kOpenTemporary);
    ASSERT_GE(fd, 3);
    EXPECT_TRUE(fs::exists(dir / "t"));  // the name stays while it is open
    EXPECT_TRUE(platform::Close(fd));
    EXPECT_FALSE(fs::exists(dir / "t"));

    // The second round moves the temporary file away and puts another file under its old name.
    // Close must not delete whatever holds that name by then, and the moved file must survive too.
    fd = OpenPath(dir / "t", kCreateReadWrite | platform::kOpenTemporary);
    ASSERT_GE(fd, 3);
    fs::rename(dir / "t", dir / "moved");
    WriteFile(dir / "t", "someone else's");
    EXPECT_TRUE(platform::Close(fd));
    EXPECT_EQ(ReadFile(dir / "t"), "someone else's");
    EXPECT_TRUE(fs::exists(dir / "moved"));
}

TEST(Descriptors, ReadWriteSeekAndSize) {
    TempDir dir;
    int fd = OpenPath(dir / "f", kCreateReadWrite);
    ASSERT_GE(fd, 3);
    ASSERT_EQ(platform::Write(fd, "0123456789", 10), 10);
    // Four bytes back from the end of ten is position 6, which leaves "6789" for the read below.
    EXPECT_EQ(platform::Seek(fd, -4, platform::kSeekEnd), 6);
    EXPECT_EQ(platform::DescriptorSize(fd), 10);
    EXPECT_EQ(platform::Seek(fd, 0, platform::kSeekCurrent), 6);  // size did not move it
    char buffer[8] = {};
    // Asks for 8 bytes with 4 left: a short read is no error. The next read, at the end of the
    // file, answers 0 rather than -1.
    EXPECT_EQ(platform::Read(fd, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(platform::Read(fd, buffer, sizeof buffer), 0);
    EXPECT_EQ(platform::Seek64(fd, 2, platform::kSeekStart), 2);
    EXPECT_TRUE(platform::Commit(fd));

    platform::Status status;
    ASSERT_TRUE(platform::DescriptorStatus(fd, &status));
    EXPECT_EQ(status.mode & platform::kModeTypeMask, platform::kModeRegular);
    EXPECT_EQ(status.size, 10);
    EXPECT_TRUE(platform::Close(fd));
    errno = 0;
    // Nothing is opened between the two closes, so the number cannot have been given out again and
    // the second close must find it invalid.
    EXPECT_FALSE(platform::Close(fd));
    EXPECT_EQ(errno, EBADF);
}

TEST(Descriptors, ThirtyTwoBitSeekRefusesPositionsBeyondItsRange) {
    TempDir dir;
    int fd = OpenPath(dir / "f", kCreateReadWrite);
    ASSERT_GE(fd, 3);
    // Seeking past the end writes nothing, so the file stays empty and the test needs no 2 GiB of
    // disk.
    ASSERT_EQ(platform::Seek(fd, INT32_MAX, platform::kSeekStart), INT32_MAX);
    errno = 0;
    // The new position would be 2147483648, one more than a 32-bit result can hold. The call must
    // fail and also leave the position where it was, as the 64-bit seek then confirms.
    EXPECT_EQ(platform::Seek(fd, 1, platform::kSeekCurrent), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(platform::Seek64(fd, 0, platform::kSeekCurrent), INT32_MAX);  // unchanged
    // Widened before the addition, because INT32_MAX + 1 would overflow in int.
    EXPECT_EQ(platform::Seek64(fd, 1, platform::kSeekCurrent), int64_t{INT32_MAX} + 1);
    EXPECT_TRUE(platform::Close(fd));
}

// Plain POSIX record locks belong to the process and never conflict between two of its own
// descriptors, so they alone would not pass this test.
TEST(Descriptors, ByteRangeLocksExcludeOtherDescriptorsOfTheProcess) {
    TempDir dir;
    WriteFile(dir / "f", std::string(64, 'x'));
    int a = OpenPath(dir / "f", platform::kOpenReadWrite);
    int b = OpenPath(dir / "f", platform::kOpenReadWrite);
    ASSERT_GE(a, 3);
    ASSERT_GE(b, 3);
    // A lock covers count bytes from the current position, so each call seeks first; if the seek
    // fails, no lock is tried at a wrong place.
    auto lockAt = [](int fd, int32_t offset, platform::LockMode mode, int32_t count) {
        return platform::Seek(fd, offset, platform::kSeekStart) == offset &&
               platform::Lock(fd, mode, count);
    };
    ASSERT_TRUE(lockAt(a, 0, platform::LockMode::kRetrying, 10));  // free: no waiting
    errno = 0;
    // Bytes 5 to 14 overlap the 0 to 9 held by a. The next range, 10 to 19, only touches them and
    // is granted.
    EXPECT_FALSE(lockAt(b, 5, platform::LockMode::kNoWait, 10));
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(lockAt(b, 10, platform::LockMode::kNoWait, 10));  // adjacent range is free
    // Unlocking names the same start and count as the lock; afterwards b can take bytes 0 to 9
    // beside the range it already holds.
    EXPECT_TRUE(lockAt(a, 0, platform::LockMode::kUnlock, 10));
    EXPECT_TRUE(lockAt(b, 0, platform::LockMode::kNoWait, 10));
    errno = 0;
    // b holds this range now, yet the error is EINVAL and not EACCES: the negative count is what
    // gets reported, not the conflict.
    EXPECT_FALSE(lockAt(a, 0, platform::LockMode::kNoWait, -1));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(platform::Close(a));
    EXPECT_TRUE(platform::Close(b));
}

}  // namespace
