/*
 * Covers the calls of CZtFile that move bytes: reads, writes, padded text, storing a memory block,
 * and copying from another CZtFile. The tests compare the returned counts and sums with the bytes
 * found on disk. Disk-full errors are produced with ScopedFault, whose enclosing block limits the
 * fault to the calls inside it. The single reads and writes need an open file and answer 0 without
 * one, while WriteFromMemory and CopyFrom open and close their files themselves.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "files/crc32.h"
#include "files/memory_file.h"
#include "files/zt_file.h"
#include "platform/fault_injection.h"
#include "support/temp_dir.h"

using tabulon::files::MemoryFile;
using tabulon_test::ReadFile;
using tabulon_test::TempDir;
using tabulon_test::WriteFile;

namespace {

CZtString Name(const std::string& path) {
    return CZtString(path.c_str());
}

TEST(ZtFileIo, ReadCountsAndTheEndFlag) {
    TempDir dir;
    WriteFile(dir / "f", "abcdef");
    CZtFile file{Name(dir / "f")};
    char bytes[16] = {};
    EXPECT_EQ(file.Read(bytes, 4), 0);  // closed
    ASSERT_TRUE(file.OpenRead());
    EXPECT_EQ(file.Read(bytes, 4), 4);
    EXPECT_FALSE(file.m_eof);
    // Six bytes are read in fours: the second read gets 2, sets the end flag, and overwrites only
    // the front of the array, so "ef" over "abcd" leaves "efcd".
    EXPECT_EQ(file.Read(bytes, 4), 2);
    EXPECT_TRUE(file.m_eof);
    EXPECT_EQ(std::string(bytes, 4), "efcd");
    EXPECT_TRUE(file.Rewind());
    EXPECT_FALSE(file.m_eof);

    CZtBuffer buffer;
    EXPECT_EQ(file.Read(buffer, 6), 6);
    EXPECT_GE(buffer.GetSize(), 6u);
    EXPECT_EQ(std::string(buffer.GetData(), 6), "abcdef");

    CZtFile writeOnly{Name(dir / "w")};
    // The runtime refuses to read a descriptor opened for writing only, and the call turns that
    // failure into a count of 0 plus the error text.
    ASSERT_TRUE(writeOnly.Open(CZtFile::FileWrite));
    EXPECT_EQ(writeOnly.Read(bytes, 4), 0);
    EXPECT_STREQ(writeOnly.m_errorText.GetText(), std::strerror(EBADF));
}

TEST(ZtFileIo, WriteReportsFailuresWithTheRuntimeText) {
    TempDir dir;
    CZtFile file{Name(dir / "f")};
    EXPECT_EQ(file.Write("ab", 2), 0);  // closed
    ASSERT_TRUE(file.Open(CZtFile::FileWrite));
    EXPECT_EQ(file.Write("ab", 2), 2);
    {
        // The write in this block fails. The later "ef" goes through and the file holds "abef", so
        // the refused bytes left no gap.
        platform::ScopedFault full(platform::FaultOperation::kWrite, 1, ENOSPC);
        EXPECT_EQ(file.Write("cd", 2), 0);
    }
    EXPECT_STREQ(file.m_errorText.GetText(), std::strerror(ENOSPC));
    CZtString text("ef");
    EXPECT_EQ(file.Write(text, 2), 2);
    file.Close();
    EXPECT_EQ(ReadFile(dir / "f"), "abef");
}

TEST(ZtFileIo, WriteStringPadsToTheWidth) {
    TempDir dir;
    struct Case {
        const char* text;
        uint32_t width;
        int result;
        std::string written;
    };
    // The width is a minimum: "ab" at 5 gets three blanks, while "abcdef" at 3 is written whole
    // and gives 6. The result counts text and padding together, and a null text counts as empty.
    const std::vector<Case> cases = {
        {"ab", 5, 5, "ab   "}, {"abcdef", 3, 6, "abcdef"},
        {"ab", 0, 2, "ab"},    {nullptr, 3, 3, "   "},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        CZtFile file{Name(dir / "s")};
        ASSERT_TRUE(file.Open(CZtFile::FileWrite));
        EXPECT_EQ(file.WriteString(c.text, c.width), c.result);
        file.Close();
        EXPECT_EQ(ReadFile(dir / "s"), c.written);
    }
    CZtFile file{Name(dir / "s")};
    ASSERT_TRUE(file.Open(CZtFile::FileWrite));
    EXPECT_EQ(file.WriteString(CZtString("xy"), 3), 3);
    EXPECT_EQ(file.WriteString(CZtString(), 2), 2);  // no storage: padding only
    {
        platform::ScopedFault full(platform::FaultOperation::kWrite, 1, ENOSPC);
        EXPECT_EQ(file.WriteString("zz", 4), -1);  // no padding after a failed write
    }
    EXPECT_STREQ(file.m_errorText.GetText(), std::strerror(ENOSPC));
    file.Close();
    // "xy" padded to 3 and two blanks for the empty string make five bytes; padding after the
    // failed write would have added two more.
    EXPECT_EQ(ReadFile(dir / "s"), "xy   ");
    EXPECT_EQ(file.WriteString("ab", 5), 0);  // closed
}

TEST(ZtFileIo, WriteFromMemoryStoresTheBlockAndItsCrc) {
    TempDir dir;
    CZtFile file{Name(dir / "m")};
    MemoryFile memory("123456789", 9);
    uint32_t crc = 0;
    ASSERT_TRUE(file.WriteFromMemory(memory, &crc));
    EXPECT_EQ(crc, 0xCBF43926u);
    EXPECT_EQ(file.m_handle, 0);
    EXPECT_EQ(ReadFile(dir / "m"), "123456789");

    MemoryFile empty;
    crc = 7;
    ASSERT_TRUE(file.WriteFromMemory(empty, &crc));
    EXPECT_EQ(ReadFile(dir / "m"), "");  // emptied
    EXPECT_EQ(crc, 7u);                  // nothing written, no sum stored

    CZtFile nowhere{Name(dir / "no-dir/m")};
    EXPECT_FALSE(nowhere.WriteFromMemory(memory, nullptr));
    {
        platform::ScopedFault full(platform::FaultOperation::kWrite, 1, ENOSPC);
        EXPECT_FALSE(file.WriteFromMemory(memory, &crc));
    }
    EXPECT_EQ(file.m_handle, 0);
}

TEST(ZtFileIo, CopyFromCopiesEveryChunkAndSumsIt) {
    TempDir dir;
    std::string content;
    // Running numbers make the chunks differ, so a chunk copied twice or out of order changes the
    // content. The sizes cover no chunk, exactly one, and two with a rest.
    for (int i = 0; content.size() < 0x8000 * 2 + 100; ++i) {
        content += std::to_string(i) + ",";
    }
    for (size_t size : {size_t{0}, size_t{0x8000}, content.size()}) {
        SCOPED_TRACE(size);
        const std::string bytes = content.substr(0, size);
        WriteFile(dir / "src", bytes);
        CZtFile source{Name(dir / "src")};
        CZtFile target{Name(dir / "dst")};
        // Starts at 1 so that the empty copy shows a 0 being stored; WriteFromMemory, by contrast,
        // leaves the caller's value alone when there is nothing to write.
        uint32_t crc = 1;
        ASSERT_TRUE(target.CopyFrom(source, &crc));
        EXPECT_EQ(ReadFile(dir / "dst"), bytes);
        EXPECT_EQ(crc, tabulon::files::Crc32Update(0, bytes.data(), bytes.size()));
        EXPECT_EQ(source.m_handle, 0);
        EXPECT_EQ(target.m_handle, 0);
    }
}

TEST(ZtFileIo, CopyFromFailures) {
    TempDir dir;
    WriteFile(dir / "src", std::string(100, 'q'));
    CZtFile missing{Name(dir / "none")};
    CZtFile target{Name(dir / "dst")};
    EXPECT_FALSE(target.CopyFrom(missing, nullptr));

    CZtFile source{Name(dir / "src")};
    CZtFile badTarget{Name(dir / "no-dir/dst")};
    EXPECT_FALSE(badTarget.CopyFrom(source, nullptr));
    // Whatever was opened before the target failed, the source must come back closed.
    EXPECT_EQ(source.m_handle, 0);

    {
        platform::ScopedFault full(platform::FaultOperation::kWrite, 1, ENOSPC);
        EXPECT_FALSE(target.CopyFrom(source, nullptr));
    }

    // An error the source kept from an earlier failure does not stop the copy.
    source.m_errorText.Assign("earlier failure");
    ASSERT_TRUE(target.CopyFrom(source, nullptr));
    EXPECT_EQ(ReadFile(dir / "dst"), std::string(100, 'q'));
}

}  // namespace
