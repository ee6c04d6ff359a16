/*
 * Checks the checksum and byte-order-mark queries of CZtFile on files written to a temporary
 * directory. Expected sums come from known constants, from Crc32Update over the same bytes, or
 * from a second file that holds the text with lone CRs, whose plain sum the text sum must equal. A
 * query on a closed file must leave it closed, and one on an open file must leave it open at its
 * old position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/crc32.h"
#include "files/zt_file.h"
#include "support/temp_dir.h"

using tabulon_test::TempDir;
using tabulon_test::WriteFile;

namespace {

CZtString Name(const std::string& path) {
    return CZtString(path.c_str());
}

constexpr uint32_t kCrcOfACrB = 0xA046063C;  // CRC-32 of the bytes a, CR, b

TEST(ZtFileCrc, SumsTheWholeContent) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t crc;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"the check string", "123456789", 0xCBF43926},
        {"a CR b", "a\rb", kCrcOfACrB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "f", c.bytes);
        CZtFile file{Name(dir / "f")};
        EXPECT_EQ(file.GetCrc(0, nullptr, nullptr), c.crc);
        EXPECT_EQ(file.m_handle, 0);
    }
    CZtFile missing{Name(dir / "none")};
    uint32_t text = 5;
    // All ones marks a file that could not be read, which keeps it apart from the 0 of an empty
    // file.
    EXPECT_EQ(missing.GetCrc(0, nullptr, &text), 0xFFFFFFFFu);
    EXPECT_EQ(text, 5u);  // not written when nothing was read
    EXPECT_EQ(missing.GetTextCrc(nullptr), 0xFFFFFFFFu);
}

TEST(ZtFileCrc, TextCrcIgnoresTheLineEndConvention) {
    TempDir dir;
    const std::string pad(0x8000 - 1, 'p');  // puts the next byte last in the first chunk
    struct Case {
        const char* what;
        std::string bytes;
        std::string asText;  // the same text with every line end as a lone CR
    };
    // In the split case the CR is at offset 32767 and its LF opens the next chunk, so the sum has
    // to carry the CR over or it would count two line ends. In the q case an LF opens the chunk
    // after a letter and still counts as one.
    const std::vector<Case> cases = {
        {"CR LF", "a\r\nb", "a\rb"},
        {"LF", "a\nb", "a\rb"},
        {"CR", "a\rb", "a\rb"},
        {"CR LF split across chunks", pad + "\r\nb", pad + "\rb"},
        {"LF after a chunk-ending letter", pad + "q\nb", pad + "q\rb"},
        {"LF LF", "a\n\nb", "a\r\rb"},
        {"CR CR LF", "a\r\r\nb", "a\r\rb"},
    };
    CZtBuffer work;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "t", c.bytes);
        WriteFile(dir / "expected", c.asText);
        CZtFile file{Name(dir / "t")};
        CZtFile expected{Name(dir / "expected")};
        const uint32_t want = expected.GetCrc(0, nullptr, nullptr);
        EXPECT_EQ(file.GetTextCrc(&work), want);
        uint32_t text = 0;
        // The same pass gives the plain CRC of the bytes as they are.
        EXPECT_EQ(file.GetCrc(0, &work, &text),
                  tabulon::files::Crc32Update(0, c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(text, want);
    }
    WriteFile(dir / "t", "a\r\nb");
    EXPECT_EQ(CZtFile{Name(dir / "t")}.GetTextCrc(nullptr), kCrcOfACrB);
}

TEST(ZtFileCrc, TextCrcOfContentWithANulIsZero) {
    TempDir dir;
    // The explicit length 5 keeps the NUL inside the first string. The second has its NUL at
    // offset 0x9000, in the second chunk, after a whole chunk of text was summed.
    for (const std::string& bytes :
         {std::string("ab\0cd", 5), std::string(0x9000, 'x') + std::string(1, '\0') + "tail"}) {
        WriteFile(dir / "n", bytes);
        CZtFile file{Name(dir / "n")};
        EXPECT_EQ(file.GetTextCrc(nullptr), 0u);
        uint32_t text = 1;
        EXPECT_NE(file.GetCrc(0, nullptr, &text), 0u);
        EXPECT_EQ(text, 0u);
    }
}

TEST(ZtFileCrc, SumsOfAnOpenFilePutThePositionBack) {
    TempDir dir;
    WriteFile(dir / "f", "123456789");
    CZtFile file{Name(dir / "f")};
    ASSERT_TRUE(file.OpenRead());
    ASSERT_TRUE(file.Seek(3));
    EXPECT_EQ(file.GetCrc(0, nullptr, nullptr), 0xCBF43926u);
    EXPECT_EQ(file.Tell(), 3);
    // The sum reads to the end of the file, so the end flag must not stay set afterwards.
    EXPECT_FALSE(file.m_eof);
    file.GetTextCrc(nullptr);
    EXPECT_EQ(file.Tell(), 3);
    EXPECT_EQ(file.DetectByteOrderMark(), CZtFile::BomNone);
    EXPECT_EQ(file.Tell(), 3);
    EXPECT_NE(file.m_handle, 0);
}

TEST(ZtFileCrc, DetectsByteOrderMarks) {
    TempDir dir;
    struct Case {
        std::string bytes;
        int mark;
    };
    // UTF-32 LE starts with the FF FE of UTF-16 LE, so the longer mark has to win when both fit.
    // The explicit lengths keep the zero bytes, at which a plain literal would end.
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBFx", CZtFile::BomUtf8},
        {std::string("\xFF\xFE\x41\x00", 4), CZtFile::BomUtf16Le},
        {std::string("\xFF\xFE\x00\x00", 4), CZtFile::BomUtf32Le},
        {"\xFE\xFF", CZtFile::BomUtf16Be},
        {std::string("\x00\x00\xFE\xFF", 4), CZtFile::BomUtf32Be},
        {"", CZtFile::BomNone},
        {"\xEF\xBB", CZtFile::BomNone},
        {"<html>", CZtFile::BomNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark);
        WriteFile(dir / "b", c.bytes);
        CZtFile file{Name(dir / "b")};
        EXPECT_EQ(file.DetectByteOrderMark(), c.mark);
        EXPECT_EQ(file.m_handle, 0);
    }
    CZtFile missing{Name(dir / "none")};
    EXPECT_EQ(missing.DetectByteOrderMark(), CZtFile::BomNone);
}

}  // namespace
