#include <gtest/gtest.h>

#include <string>

#include "packaging/paths.h"

namespace {

struct PartCase {
    const char* path;
    const char* expected;
};

TEST(GetDirectoryPart, KeepsEverythingUpToTheLastSeparator) {
    const PartCase cases[] = {
        {"", ""},
        {"C:\\a\\b.txt", "C:\\a\\"},
        {"C:\\a\\", "C:\\a\\"},
        {"C:\\x", "C:\\"},
        {"a/b/c", "a/b/"},
        {"a\\b/c", "a\\b/"},
        {"a/b\\c", "a/b\\"},
        {"\\\\server\\share\\f.html", "\\\\server\\share\\"},
        {"\\", "\\"},
        // Without a separator the whole path is taken as a directory name.
        {"b.txt", "b.txt\\"},
        {"C:", "C:\\"},
        // Multi-byte names are cut only at the separator bytes.
        {"C:\\\xC3\xA9t\xC3\xA9\\\xE2\x82\xAC.txt", "C:\\\xC3\xA9t\xC3\xA9\\"},
    };
    for (const PartCase& c : cases) {
        CZtString path(c.path);
        CZtString out("previous content");
        EXPECT_STREQ(GetDirectoryPart(path, out), c.expected) << "path: " << c.path;
        EXPECT_STREQ(out.GetText(), c.expected) << "path: " << c.path;
        EXPECT_EQ(out.GetLength(), std::char_traits<char>::length(c.expected));
        EXPECT_STREQ(path.GetText(), c.path) << "the input is left alone";
    }
}

TEST(GetDirectoryPart, OutputMayBeThePathItself) {
    CZtString path("C:\\reports\\q1.html");
    EXPECT_STREQ(GetDirectoryPart(path, path), "C:\\reports\\");
    EXPECT_EQ(path.GetLength(), 11u);
    CZtString bare("name");
    EXPECT_STREQ(GetDirectoryPart(bare, bare), "name\\");
}

TEST(GetDirectoryPart, ResultCarriesAFreshWideForm) {
    CZtString path("dir\\file");
    CZtString out("stale");
    ASSERT_NE(out.GetWide(), nullptr);  // fill the cache of the old text
    GetDirectoryPart(path, out);
    EXPECT_EQ(std::u16string(out.GetWide()), u"dir\\");
}

}  // namespace
