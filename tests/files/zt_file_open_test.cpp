/*
 * Tests how CZtFile opens, creates, deletes and queries files by name, and what state the object
 * is left in. The flags of Open decide between reading, writing, emptying, appending and deleting
 * on close, and m_handle is 0 while the object is closed. Opening an object that is already open
 * is refused, except through the forms that take a name, which close first. Failures answer false,
 * and several tests also expect the runtime's text in m_errorText. The permission and time calls
 * work on the named file without the caller opening it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/zt_file.h"
#include "platform/file_status.h"
#include "platform/path_ops.h"
#include "support/temp_dir.h"

using tabulon::files::DateTime;
using tabulon_test::ReadFile;
using tabulon_test::TempDir;
using tabulon_test::WriteFile;

namespace {

CZtString Name(const std::string& path) {
    return CZtString(path.c_str());
}

int WriteAll(CZtFile& file, const std::string& bytes) {
    return file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(ZtFileOpen, FlagsChooseReadingWritingTruncationAndAppend) {
    TempDir dir;
    const std::string path = dir / "f";
    struct Case {
        const char* what;
        uint32_t flags;
        std::string write;
        std::string after;  // content after the write
        bool opens;
    };
    // Every case starts from "123456". Without truncation "xy" replaces the first two bytes and
    // gives "xy3456"; with FileAppend it goes after the last one. The append case does not name
    // FileWrite, yet its write has to succeed.
    const std::vector<Case> cases = {
        {"write empties and rewrites", CZtFile::FileWrite, "xy", "xy", true},
        {"no-truncate overwrites in place", CZtFile::FileWrite | CZtFile::FileNoTruncate, "xy",
         "xy3456", true},
        {"append writes at the end", CZtFile::FileNoTruncate | CZtFile::FileAppend, "xy",
         "123456xy", true},
        {"read only refuses writes", CZtFile::FileRead, "xy", "123456", true},
        {"sequential is an access hint only", CZtFile::FileWrite | CZtFile::FileSequential, "xy",
         "xy", true},
#if defined(_WIN32)
        // Windows: the runtime's text mode turns LF into CR LF, natively.
        {"text mode translates line ends", CZtFile::FileWrite | CZtFile::FileText, "a\nb", "a\r\nb",
         true},
#else
        {"text mode writes bytes unchanged", CZtFile::FileWrite | CZtFile::FileText, "a\nb", "a\nb",
         true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, "123456");
        CZtFile file{Name(path)};
        ASSERT_EQ(file.Open(c.flags), c.opens);
        // 0, 1 and 2 are the standard streams, and 0 also stands for a closed object, so an open
        // file has to get a higher number.
        EXPECT_GT(file.m_handle, 2);
        // The count is not checked because the read-only case writes nothing; the content read
        // back below decides.
        WriteAll(file, c.write);
        file.Close();
        EXPECT_EQ(file.m_handle, 0);
        EXPECT_EQ(ReadFile(path), c.after);
    }
}

TEST(ZtFileOpen, WriteCreatesAMissingFileReadDoesNot) {
    TempDir dir;
    CZtFile reader{Name(dir / "missing")};
    EXPECT_FALSE(reader.OpenRead());
    EXPECT_EQ(reader.m_handle, 0);
    EXPECT_STREQ(reader.m_errorText.GetText(), std::strerror(ENOENT));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    // Read-write opening does not create the file either; that takes FileWrite or one of the two
    // create calls.
    CZtFile readWrite{Name(dir / "missing")};
    EXPECT_FALSE(readWrite.OpenReadWrite());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    for (auto create : {&CZtFile::Create, &CZtFile::CreateDenyWrite}) {
        WriteFile(dir / "old", "old content");
        CZtFile made{Name(dir / "old")};
        ASSERT_TRUE((made.*create)());
        EXPECT_EQ(WriteAll(made, "new"), 3);
        ASSERT_TRUE(made.Seek(0));
        // Zero-filled and one byte longer than the read, so the three bytes form a terminated
        // string.
        char back[4] = {};
        EXPECT_EQ(made.Read(back, 3), 3);  // created for reading and writing
        EXPECT_STREQ(back, "new");
        made.Close();
        EXPECT_EQ(ReadFile(dir / "old"), "new");
    }

    CZtFile writer{Name(dir / "created")};
    ASSERT_TRUE(writer.Open(CZtFile::FileWrite));
    writer.Close();
    EXPECT_TRUE(std::filesystem::exists(dir / "created"));
}

TEST(ZtFileOpen, OpenOnAnOpenObjectFailsAndChangesNothing) {
    TempDir dir;
    WriteFile(dir / "a", "a");
    CZtFile file{Name(dir / "a")};
    ASSERT_TRUE(file.OpenRead());
    const int handle = file.m_handle;
    // The marker text shows that a refused open does not even reset the error text. The handle
    // must stay too, or the open descriptor would be lost.
    file.m_errorText.Assign("earlier");
    for (auto open : {&CZtFile::OpenRead, &CZtFile::Create, &CZtFile::OpenReadWrite}) {
        EXPECT_FALSE((file.*open)());
        EXPECT_EQ(file.m_handle, handle);
        EXPECT_STREQ(file.m_errorText.GetText(), "earlier");
    }
    // The forms that take a name close first.
    WriteFile(dir / "b", "bb");
    ASSERT_TRUE(file.Open(Name(dir / "b"), CZtFile::FileRead));
    EXPECT_EQ(file.GetSize(), 2u);
    ASSERT_TRUE(file.OpenReadWrite(Name(dir / "a")));
    // A size of 1 also shows that the refused Create above did not empty the file.
    EXPECT_EQ(file.GetSize(), 1u);
}

TEST(ZtFileOpen, DevicesAndEmptyNamesAreRefused) {
    for (const char* device : {"/dev/null", "/dev/tty"}) {
        if (!std::filesystem::exists(device)) {
            continue;
        }
        SCOPED_TRACE(device);
        // Braces are needed: with parentheses this line would declare a function.
        CZtFile file{CZtString(device)};
        EXPECT_FALSE(file.OpenRead());
        EXPECT_EQ(file.m_handle, 0);
        EXPECT_GT(file.m_errorText.GetLength(), 0u);
        EXPECT_FALSE(file.Open(CZtFile::FileWrite));
        EXPECT_EQ(file.m_handle, 0);
        EXPECT_FALSE(file.CheckRegularFile());
        EXPECT_FALSE(file.CanOpen());
    }
    CZtFile unnamed;
    EXPECT_FALSE(unnamed.OpenRead());
    EXPECT_EQ(unnamed.m_handle, 0);
    EXPECT_TRUE(unnamed.CheckRegularFile());  // nothing named, nothing refused
}

TEST(ZtFileOpen, CheckRegularFileLeavesTheObjectAsItFoundIt) {
    TempDir dir;
    WriteFile(dir / "f", "x");
    CZtFile closed{Name(dir / "f")};
    EXPECT_TRUE(closed.CheckRegularFile());
    EXPECT_EQ(closed.m_handle, 0);
    EXPECT_TRUE(closed.CanOpen());
    EXPECT_EQ(closed.m_handle, 0);

    ASSERT_TRUE(closed.OpenRead());
    // Asked of an open object the check must not close it; asked of a closed one, as above, it
    // must not leave it open.
    EXPECT_TRUE(closed.CheckRegularFile());
    EXPECT_NE(closed.m_handle, 0);

    CZtFile missing{Name(dir / "none")};
    EXPECT_FALSE(missing.CheckRegularFile());
    EXPECT_FALSE(missing.CanOpen());
    std::filesystem::create_directory(dir / "sub");
    CZtFile directory{Name(dir / "sub")};
    EXPECT_FALSE(directory.CheckRegularFile());
}

TEST(ZtFileOpen, DeleteOnCloseRemovesTheFile) {
    TempDir dir;
    CZtFile file{Name(dir / "temp")};
    ASSERT_TRUE(file.Open(CZtFile::FileWrite | CZtFile::FileDeleteOnClose));
    EXPECT_TRUE(std::filesystem::exists(dir / "temp"));
    file.Close();
    EXPECT_FALSE(std::filesystem::exists(dir / "temp"));
}

TEST(ZtFileOpen, DeleteClosesFirstAndReportsFailures) {
    TempDir dir;
    WriteFile(dir / "f", "x");
    CZtFile file{Name(dir / "f")};
    ASSERT_TRUE(file.OpenRead());
    EXPECT_TRUE(file.Delete());
    EXPECT_EQ(file.m_handle, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "f"));

    EXPECT_FALSE(file.Delete());  // gone already
    EXPECT_STREQ(file.m_errorText.GetText(), std::strerror(ENOENT));

    CZtFile unnamed;
    // With no name there is nothing to delete, and that counts as success.
    EXPECT_TRUE(unnamed.Delete());

    WriteFile(dir / "ro", "x");
    CZtFile readOnly{Name(dir / "ro")};
    ASSERT_TRUE(readOnly.SetReadOnly());
    // POSIX unlink goes by the permission of the directory, not of the file, so EACCES here
    // depends on a check made before the unlink.
    EXPECT_FALSE(readOnly.Delete());
    EXPECT_STREQ(readOnly.m_errorText.GetText(), std::strerror(EACCES));
    EXPECT_TRUE(std::filesystem::exists(dir / "ro"));
}

TEST(ZtFileOpen, ReadOnlyStateFollowsThePermission) {
    TempDir dir;
    WriteFile(dir / "f", "x");
    CZtFile file{Name(dir / "f")};
    EXPECT_FALSE(file.IsReadOnly());
    ASSERT_TRUE(file.SetReadOnly());
    EXPECT_TRUE(file.IsReadOnly());
    ASSERT_TRUE(file.SetWritable());
    EXPECT_FALSE(file.IsReadOnly());

    CZtFile missing{Name(dir / "none")};
    // A missing file answers true here, so the answer alone does not prove that the file exists.
    EXPECT_TRUE(missing.IsReadOnly());
    EXPECT_FALSE(missing.SetReadOnly());
    EXPECT_FALSE(missing.SetWritable());
    EXPECT_FALSE(file.Reserved1());
    EXPECT_FALSE(file.Reserved2());
}

TEST(ZtFileOpen, SetTimeSetsAccessAndWriteTimes) {
    TempDir dir;
    WriteFile(dir / "f", "x");
    CZtFile file{Name(dir / "f")};
    struct Case {
        const char* what;
        double seconds;  // since 0000-01-01
        int64_t unixTime;
    };
    // The third case is an hour before 1970 and still gives -1, not -3600. The last value is above
    // 2147483647, the largest 32-bit signed time, so it shows that the seconds are not cut to 32
    // bits.
    const std::vector<Case> cases = {
        {"2001-09-09 01:46:40", DateTime::kUnixEpochSeconds + 1e9, 1000000000},
        {"fractions are cut toward zero", DateTime::kUnixEpochSeconds + 1e9 + 0.9, 1000000000},
        {"before 1970 is Unix time -1", DateTime::kUnixEpochSeconds - 3600.0, -1},
        {"after January 2038", DateTime::kUnixEpochSeconds + 4102444800.0, 4102444800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.SetTime(DateTime{c.seconds}));
        platform::Status status;
        ASSERT_TRUE(platform::PathStatus(file.m_name.GetWide(), &status));
        // Unix seconds become file ticks by scaling and adding the tick count of the epoch; -1
        // lands one second before it.
        const int64_t ticks = c.unixTime * platform::kTicksPerSecond + platform::kUnixEpochTicks;
        EXPECT_EQ(status.lastWrite.ticks, ticks);
        EXPECT_EQ(status.lastAccess.ticks, ticks);
    }
    EXPECT_FALSE(file.SetTime(DateTime{1e30}));  // beyond any file time
    CZtFile missing{Name(dir / "none")};
    EXPECT_FALSE(missing.SetTime(DateTime::FromUnixSeconds(0)));
}

}  // namespace
