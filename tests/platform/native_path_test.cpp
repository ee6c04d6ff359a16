// Paths at the boundary: backslashes become separators, UTF-16 becomes the
// file system's bytes and comes back unchanged.
#if !defined(_WIN32)
#include "platform/posix/native_path.h"
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/descriptors.h"
#include "platform/path_ops.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tabulon_test::TempDir;
using tabulon_test::ToU16;

namespace {

#if defined(_WIN32)
TEST(NativePath, ConversionTable) {
    GTEST_SKIP() << "POSIX only: the UTF-16 to UTF-8 conversion and backslash turning of platform/posix/native_path; Windows takes UTF-16 paths with backslashes natively";
}
#else
// This direction takes UTF-16 to bytes and must match exactly, down to each byte. A null path is
// part of the contract too: the call has to report false for it.
TEST(NativePath, ConversionTable) {
    struct Case {
        std::u16string wide;
        std::string native;
    };
    // The emoji is two UTF-16 units, a surrogate pair, and must become one four-byte sequence, not
    // two of three bytes each. In the last row a lone unit from U+DC80 to U+DCFF carries one raw
    // byte in its low half: 0xDCFF gives 0xFF.
    const Case cases[] = {
        {u"C:\\a\\b.txt", "C:/a/b.txt"},
        {u"\\\\server\\share", "//server/share"},
        {u"mixed/and\\back", "mixed/and/back"},
        {u"R\u00e9sum\u00e9", "R\xc3\xa9sum\xc3\xa9"},
        {u"\u20ac\U0001F600", "\xe2\x82\xac\xf0\x9f\x98\x80"},
        {u"raw\xDCFF\xDC80", "raw\xff\x80"},  // escaped bytes go back as bytes
    };
    for (const Case& c : cases) {
        std::string native;
        ASSERT_TRUE(platform::posix::ToNativePath(c.wide.c_str(), &native));
        EXPECT_EQ(native, c.native);
    }
    std::string native;
    EXPECT_FALSE(platform::posix::ToNativePath(nullptr, &native));
}
#endif

#if defined(_WIN32)
TEST(NativePath, NamesFromTheSystemComeBackUnchanged) {
    GTEST_SKIP() << "POSIX only: names are bytes on POSIX (ill-formed UTF-8 kept as U+DC80..U+DCFF); Windows names are UTF-16 already";
}
#else
// The reverse direction: well-formed UTF-8 is decoded, while each byte that belongs to no valid
// sequence becomes 0xDC00 plus the byte, so 0xC0 turns into U+DCC0. Nothing is dropped or
// replaced, which is what lets such names be converted back.
TEST(NativePath, NamesFromTheSystemComeBackUnchanged) {
    struct Case {
        std::string native;
        std::u16string wide;
    };
    const Case cases[] = {
        {"a\\b", u"a\\b"},  // a backslash in a POSIX name is no separator
        {"\xe2\x82\xac\xf0\x9f\x98\x80", u"\u20ac\U0001F600"},
        {"bad\xff", u"bad\xDCFF"},
        {"\xc0\xaf", u"\xDCC0\xDCAF"},            // overlong form
        {"\xed\xa0\x80", u"\xDCED\xDCA0\xDC80"},  // encoded surrogate
        {"\xe2\x82", u"\xDCE2\xDC82"},            // cut short
    };
    for (const Case& c : cases) {
        std::u16string wide = platform::posix::FromNativeName(c.native);
        EXPECT_EQ(wide, c.wide) << c.native;
        std::string back;
        ASSERT_TRUE(platform::posix::ToNativePath(wide.c_str(), &back));
        // The one row with a backslash cannot make the round trip: ToNativePath turns it into a
        // separator, so "a\b" would come back as "a/b".
        if (c.native.find('\\') == std::string::npos) {
            EXPECT_EQ(back, c.native);
        }
    }
}
#endif

TEST(NativePath, BackslashPathsWorkInEveryService) {
    TempDir dir;
    std::u16string base = ToU16(dir.Path().string());
    ASSERT_TRUE(platform::MakeDir((base + u"\\sub").c_str()));
    int fd = platform::Open((base + u"\\sub\\\u00e9t\u00e9.txt").c_str(),
                            platform::kOpenWriteOnly | platform::kOpenCreate,
                            platform::kShareDenyNone, 0x180);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(platform::Write(fd, "hi", 2), 2);
    // Closed before the rename below, because Windows refuses to rename a directory while a file
    // inside it is open.
    EXPECT_TRUE(platform::Close(fd));
    // Looks through std::filesystem, with the parts joined separately, so a POSIX file literally
    // named "sub\..." in the base directory would not pass.
    EXPECT_EQ(fs::file_size(dir.Path() / "sub" / tabulon_test::U8Path("\xc3\xa9t\xc3\xa9.txt")), 2u);
    ASSERT_TRUE(platform::RenamePath((base + u"\\sub").c_str(), (base + u"\\moved").c_str()));
    EXPECT_TRUE(platform::PathAccess((base + u"\\moved\\\u00e9t\u00e9.txt").c_str(),
                                     platform::kAccessRead));
    EXPECT_TRUE(platform::UnlinkFile((base + u"\\moved\\\u00e9t\u00e9.txt").c_str()));
    EXPECT_TRUE(platform::RemoveDir((base + u"\\moved").c_str()));
    // Also catches a stray entry with a backslash in its name.
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

}  // namespace
