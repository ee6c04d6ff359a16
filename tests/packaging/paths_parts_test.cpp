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

struct JoinCase {
    const char* directory;
    const char* name;
    const char* expected;
};

TEST(JoinPath, PutsOneBackslashBetweenDirectoryAndName) {
    const JoinCase cases[] = {
        {"C:\\a", "b", "C:\\a\\b"},
        {"C:\\a\\", "b", "C:\\a\\b"},
        {"C:\\a", "\\b", "C:\\a\\b"},
        {"", "b", "b"},
        {"", "\\b", "\\b"},
        {"", "", ""},
        // Only the backslash is looked at: a slash does not stand in for it.
        {"a/", "b", "a/\\b"},
        {"a", "/b", "a\\/b"},
        // An empty name still gets the separator, naming the directory.
        {"C:\\a", "", "C:\\a\\"},
        {"C:\\a\\", "", "C:\\a\\"},
        // Both sides carry a backslash: neither is removed.
        {"C:\\a\\", "\\b", "C:\\a\\\\b"},
        {"/tmp/t", "x.html", "/tmp/t\\x.html"},
    };
    for (const JoinCase& c : cases) {
        CZtString out("previous content");
        EXPECT_STREQ(JoinPath(c.directory, c.name, out), c.expected)
            << "directory: " << c.directory << " name: " << c.name;
        EXPECT_EQ(out.GetLength(), std::char_traits<char>::length(c.expected));
    }
}

TEST(JoinPath, OutputMayBeEitherArgument) {
    CZtString dir("C:\\out");
    CZtString name("page.html");
    JoinPath(dir, name, dir);
    EXPECT_STREQ(dir.GetText(), "C:\\out\\page.html");
    CZtString base("C:\\in");
    CZtString leaf("x");
    JoinPath(base, leaf, leaf);
    EXPECT_STREQ(leaf.GetText(), "C:\\in\\x");
    EXPECT_EQ(std::u16string(leaf.GetWide()), u"C:\\in\\x");
}

TEST(JoinPath, ResultKeepsRoomForFurtherNames) {
    // The join starts from a string that grows 512 bytes past each request:
    // the directory and its terminator, plus the step, and the separator and
    // name fit into that without a second allocation.
    CZtString out;
    JoinPath("C:\\a", "b", out);
    EXPECT_GE(out.GetSize(), 5u + 512u);
    EXPECT_STREQ(out.GetText(), "C:\\a\\b");
}

}  // namespace
